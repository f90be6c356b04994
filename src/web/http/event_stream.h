// Writing a response whose body is an event stream, while a watch of the
// client's side of the socket sees the client send or go. Pulls in Asio: for the
// server's own files.
#pragma once

#include <atomic>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "web/http/message.h"

namespace orvane::web::http {

struct Connection;

// The head, then each piece of `response.stream` as a chunk (the idle text
// when nothing came for a while) until the body ends, then the last chunk;
// or until the client sends, closes its side or the socket fails, or a
// write does not end within kReadTimeout (not ServerOptions::write_stall).
// On the connection's strand; the connection closes after a stream.
// `stopping` says a drain began.
boost::asio::awaitable<void> send_stream(std::shared_ptr<Connection> connection, Response response,
                                         const std::atomic<bool>& stopping);

}  // namespace orvane::web::http
