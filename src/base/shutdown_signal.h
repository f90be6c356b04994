// The one wait of both server modes for the signals that ask a process to
// stop: Ctrl-C (SIGINT) and SIGTERM. Pulls in Asio's awaitable: include only
// in the .cpp files that wait.
#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace orvane {

// Listens for Ctrl-C and SIGTERM for as long as it lives, so that no such
// signal ends the process meanwhile, however many come: each is kept until a
// wait takes it. A listener that cannot be installed reports a signal to
// every wait at once.
class ShutdownSignalListener {
 public:
  explicit ShutdownSignalListener(const boost::asio::any_io_executor& executor);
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

// Blocks the calling thread until the next Ctrl-C or SIGTERM; the listener
// is installed for the wait only.
void wait_for_shutdown_signal();

// From now until the process ends, neither Ctrl-C nor SIGTERM ends it: once
// the last listener goes, they are dropped rather than given back their
// default action. For a process whose end after serving, however it comes,
// is its own: the calls still finishing, the runtime stopping.
void hold_shutdown_signals_until_exit();

}  // namespace orvane
