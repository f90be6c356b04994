// How the server's owner runs the requests that make tool calls. Pulls in
// Asio: include only in the .cpp files that await it.
#pragma once

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/http/message.h"

namespace orvane::web::http {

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
  // From any thread: stops the waits on YouTrack of every request it runs,
  // and of every later one (the end of a drain).
  virtual void cancel_all() const = 0;
};

}  // namespace orvane::web::http
