// The one place where the tool calls of both servers run: `work` runs as a
// stackful coroutine on `ex` (client::run_suspendable), so its Client calls
// suspend it and waiting on YouTrack holds no thread. Blocking parts inside
// `work` go through client::run_blocking_part. Pulls in Asio: include only
// in .cpp files.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client/suspend.h"

namespace orvane::mcp {

// `cancellation`, when given, stops the call's waits on YouTrack.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_tool_work(
    boost::asio::any_io_executor ex, F work, std::shared_ptr<client::Cancellation> cancellation = nullptr) {
  co_return co_await client::run_suspendable(std::move(ex), std::move(work), std::move(cancellation));
}

}  // namespace orvane::mcp
