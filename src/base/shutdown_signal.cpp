#include "base/shutdown_signal.h"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvane {

namespace asio = boost::asio;

struct ShutdownSignalListener::Signals {
  explicit Signals(const asio::any_io_executor& executor) : set(executor) {
    boost::system::error_code ec;
    set.add(SIGINT, ec);
    // Service managers and containers ask a process to stop with SIGTERM.
    if (!ec) set.add(SIGTERM, ec);
    installed = !ec;
  }
  asio::signal_set set;
  bool installed = false;
};

ShutdownSignalListener::ShutdownSignalListener(const asio::any_io_executor& executor)
    : signals_(std::make_unique<Signals>(executor)) {}

ShutdownSignalListener::~ShutdownSignalListener() = default;

asio::awaitable<void> ShutdownSignalListener::next() {
  if (!signals_->installed) co_return;
  co_await signals_->set.async_wait(asio::as_tuple(asio::use_awaitable));
}

void hold_shutdown_signals_until_exit() {
  // Asio gives a signal back its default action when the last set holding
  // it goes, as this one would at the exit: it is never destroyed. Its
  // context never runs, so what reaches it is dropped.
  struct Holder {
    Holder() {
      // One that cannot be held keeps its default action, as before.
      boost::system::error_code ignored;
      set.add(SIGINT, ignored);
      set.add(SIGTERM, ignored);
    }
    asio::io_context io;
    asio::signal_set set{io};
  };
  [[maybe_unused]] static const Holder* const holder = new Holder;
}

void wait_for_shutdown_signal() {
  asio::io_context io;
  ShutdownSignalListener listener(io.get_executor());
  asio::co_spawn(io, listener.next(), asio::detached);
  io.run();
}

}  // namespace orvane
