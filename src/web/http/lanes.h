// Running a request's handling off the I/O threads: `run_blocking` hops to a
// pool and back, and `ToolLane` is how the server's owner runs the requests
// that make tool calls. Pulls in Asio: include only in the .cpp files that
// await these.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/http/message.h"

namespace orvane::web::http {

// Runs `f` on `pool` and resumes the awaiting coroutine on its own executor.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_blocking(boost::asio::thread_pool& pool, F f) {
  namespace asio = boost::asio;
  using R = std::invoke_result_t<F&>;
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
      [&pool](auto handler, F f) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        asio::post(pool, [handler = std::move(handler), f = std::move(f), work = std::move(work)]() mutable {
          R result = f();
          auto executor = work.get_executor();
          asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
            std::move(handler)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(f));
}

// The bounded pool where the blocking parts of tool-lane requests (the
// token lookup, reading and opening an account's instance) run while their
// request's coroutine waits: twice the processors, at least 4 and at most
// 16 threads; it lives as long as the process.
boost::asio::thread_pool& blocking_pool();

class ToolLane {
 public:
  virtual ~ToolLane() = default;
  // Runs `work`, the whole handling of one request, for a connection whose
  // coroutine runs on `ex`, and resumes it there with the response.
  virtual boost::asio::awaitable<Response> run(boost::asio::any_io_executor ex,
                                               std::function<Response()> work) const = 0;
};

}  // namespace orvane::web::http
