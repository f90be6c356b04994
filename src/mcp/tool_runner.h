// The one place where the tool calls of both servers run. Today `work` runs
// on a bounded pool of blocking threads, because a Client call blocks its
// thread until YouTrack answers, and the awaiting coroutine resumes on its
// own executor. This is the function that becomes
// `client::run_suspendable(ex, work)` once Client calls suspend instead of
// blocking: `work` then runs as a stackful coroutine on `ex` and waiting on
// YouTrack holds no thread, so callers must not bound their concurrency by
// a thread count of their own. Pulls in Asio: include only in .cpp files.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/run_blocking.h"

namespace orvane::mcp {

// The bounded pool behind run_tool_work: twice the processors, at least 4
// and at most 16 threads; it lives as long as the process.
boost::asio::thread_pool& tool_pool();

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_tool_work(boost::asio::any_io_executor ex, F work) {
  (void)ex;
  co_return co_await run_blocking(tool_pool(), std::move(work));
}

}  // namespace orvane::mcp
