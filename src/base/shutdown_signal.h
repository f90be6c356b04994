// The one wait of both server modes for the signals that ask a process to
// stop: Ctrl-C (SIGINT) and SIGTERM, and for the hosted service SIGHUP too.
// Pulls in Asio's awaitable: include only in the .cpp files that wait.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace orvane {

// Which signals ask to stop. A service, which has no terminal of its own,
// takes a hang-up (its session closed, `kill -HUP`) as a request to stop
// rather than be killed by it; `mcp stdio` leaves SIGHUP its default action.
enum class StopSignals { interrupt_and_terminate, with_hang_up };

// Listens for the stop signals for as long as it lives, so that no such
// signal ends the process meanwhile, however many come: each is kept until a
// wait takes it. A listener that cannot be installed reports a signal to
// every wait at once.
class ShutdownSignalListener {
 public:
  explicit ShutdownSignalListener(const boost::asio::any_io_executor& executor,
                                  StopSignals which = StopSignals::interrupt_and_terminate);
  ~ShutdownSignalListener();
  ShutdownSignalListener(const ShutdownSignalListener&) = delete;
  ShutdownSignalListener& operator=(const ShutdownSignalListener&) = delete;

  // Completes on the next signal, or at once for one that came since the
  // last wait. One wait at a time.
  boost::asio::awaitable<void> next();

 private:
  struct Signals;
  std::unique_ptr<Signals> signals_;
};

// Calls `on_signal` with the name of each stop signal ("SIGTERM") that comes
// while it lives, in turn on a thread of its own, so that none ends the
// process meanwhile. From its end until the process ends they are dropped
// (hold_shutdown_signals_until_exit). A listener that cannot be installed
// calls `on_signal` once at once, with the reason.
class ShutdownSignalThread {
 public:
  ShutdownSignalThread(StopSignals which, std::function<void(std::string_view signal)> on_signal);
  // Waits for a call of `on_signal` in progress.
  ~ShutdownSignalThread();
  ShutdownSignalThread(const ShutdownSignalThread&) = delete;
  ShutdownSignalThread& operator=(const ShutdownSignalThread&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// From now until the process ends, none of `which` ends it: once the last
// listener goes, they are dropped rather than given back their default
// action. For a process whose end after serving, however it comes, is its
// own: the calls still finishing, the runtime stopping.
void hold_shutdown_signals_until_exit(StopSignals which = StopSignals::interrupt_and_terminate);

}  // namespace orvane
