// Running an awaitable operation to its end from synchronous command code.
// Include only in the .cpp files of commands that await operations: it pulls
// in Asio.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "cli/async_runtime.h"

namespace orvane::cli {

// Runs `op` on the runtime's workers and blocks the calling thread (never a
// worker) until it has finished. `op` reports failures as values.
template <class T>
T block_on(AsyncRuntime& runtime, boost::asio::awaitable<T> op) {
  return boost::asio::co_spawn(runtime.io(), std::move(op), boost::asio::use_future).get();
}

}  // namespace orvane::cli
