#include "base/shutdown_signal.h"

#include <csignal>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvane {

namespace asio = boost::asio;

namespace {

// Adds the signals of `which` to `set`; the first failure, if any.
boost::system::error_code add_stop_signals(asio::signal_set& set, StopSignals which) {
  boost::system::error_code ec;
  set.add(SIGINT, ec);
  // Service managers and containers ask a process to stop with SIGTERM.
  if (!ec) set.add(SIGTERM, ec);
  if (!ec && which == StopSignals::with_hang_up) set.add(SIGHUP, ec);
  return ec;
}

std::string_view signal_name(int number) {
  switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a stop signal";
  }
}

}  // namespace

struct ShutdownSignalListener::Signals {
  Signals(const asio::any_io_executor& executor, StopSignals which) : set(executor) {
    installed = !add_stop_signals(set, which);
  }
  asio::signal_set set;
  bool installed = false;
};

ShutdownSignalListener::ShutdownSignalListener(const asio::any_io_executor& executor, StopSignals which)
    : signals_(std::make_unique<Signals>(executor, which)) {}

ShutdownSignalListener::~ShutdownSignalListener() = default;

asio::awaitable<void> ShutdownSignalListener::next() {
  if (!signals_->installed) co_return;
  co_await signals_->set.async_wait(asio::as_tuple(asio::use_awaitable));
}

struct ShutdownSignalThread::Impl {
  Impl(StopSignals which, std::function<void(std::string_view)> on_signal)
      : which(which), on_signal(std::move(on_signal)) {}

  void wait() {
    set.async_wait([this](const boost::system::error_code& ec, int number) {
      if (ec) return;
      on_signal(signal_name(number));
      wait();
    });
  }

  const StopSignals which;
  const std::function<void(std::string_view)> on_signal;
  asio::io_context io{1};
  asio::signal_set set{io};
  std::thread thread;
};

ShutdownSignalThread::ShutdownSignalThread(StopSignals which, std::function<void(std::string_view)> on_signal)
    : impl_(std::make_unique<Impl>(which, std::move(on_signal))) {
  if (auto failed = add_stop_signals(impl_->set, which)) {
    impl_->on_signal("a signal listener that could not be installed (" + failed.message() + ")");
    return;
  }
  // Held from the start, as its own set is, so that no moment of its end
  // gives a signal back its default action.
  hold_shutdown_signals_until_exit(which);
  impl_->wait();
  try {
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  } catch (const std::system_error& e) {
    impl_->on_signal(std::string("a signal listener whose thread could not start (") + e.what() + ")");
  }
}

ShutdownSignalThread::~ShutdownSignalThread() {
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void hold_shutdown_signals_until_exit(StopSignals which) {
  // Asio gives a signal back its default action when the last set holding
  // it goes, as this one would at the exit: it is never destroyed. Its
  // context never runs, so what reaches it is dropped.
  struct Holder {
    std::mutex mutex;
    asio::io_context io;
    asio::signal_set set{io};
  };
  static Holder* const holder = new Holder;
  std::lock_guard lock(holder->mutex);
  // One that cannot be held keeps its default action, as before.
  (void)add_stop_signals(holder->set, which);
}

}  // namespace orvane
