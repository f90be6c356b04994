// How the server's owner runs the requests that make tool calls. Pulls in
// Asio: include only in the .cpp files that await it.
#pragma once

#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "web/http/message.h"

namespace orvane::web::http {

class ToolLane {
 public:
  virtual ~ToolLane() = default;
  // Runs `work`, the whole handling of one request, for a connection whose
  // coroutine runs on `ex`, and resumes it there with the response.
  virtual boost::asio::awaitable<Response> run(boost::asio::any_io_executor ex,
                                               std::function<Response()> work) const = 0;
};

}  // namespace orvane::web::http
