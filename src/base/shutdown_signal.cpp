#include "base/shutdown_signal.h"

#include <csignal>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvane {

namespace asio = boost::asio;

asio::awaitable<void> shutdown_signal() {
  auto executor = co_await asio::this_coro::executor;
  asio::signal_set signals(executor);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) co_return;
  // Service managers and containers ask a process to stop with SIGTERM.
  signals.add(SIGTERM, ec);
  if (ec) co_return;
  co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
}

void wait_for_shutdown_signal() {
  asio::io_context io;
  asio::co_spawn(io, shutdown_signal(), asio::detached);
  io.run();
}

}  // namespace orvane
