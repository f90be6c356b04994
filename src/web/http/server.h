// The HTTP/1.1 server of the hosted service: one io_context with a thread per
// core for the sockets. Each request runs on the lane its service names: on
// the I/O thread, on a bounded worker pool for blocking work, on its own
// small pool for password hashing, or through the tool lane. Connections are
// kept alive; a request's head check runs before its body is read; bodies
// are read up to a limit, counted as the memory they are handed; a streamed
// body is sent chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "web/http/router.h"
#include "web/http/server_options.h"

namespace orvane::web::http {

class HttpServer {
 public:
  // Resolves `bind_addr` ("host:port", IPv6 hosts in brackets) and binds the
  // first address that accepts; fails with "binding HTTP listener on {}".
  static Result<std::unique_ptr<HttpServer>> bind(std::string_view bind_addr, Service service,
                                                  ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // The address actually bound, as "host:port" (IPv6 in brackets).
  std::string local_address() const;
  // Starts accepting on the I/O threads; returns at once.
  void start();
  // Stops accepting and closes every connection that is not running a
  // handler; the others send their response and close, streams end. After
  // the drain grace the tool lane's calls are cut, each answered that the
  // server stopped; what is still open after the cut grace is closed.
  // Returns when the last connection has closed and the last handler has
  // returned.
  void shutdown();
  // From any thread, before or during shutdown(): its drain waits no
  // longer, and the tool lane's calls are cut at once.
  void cut_calls();
  // Open connections (for tests and diagnostics).
  std::size_t connection_count() const;
  // Tool calls in progress, as the ledger counts them.
  std::size_t call_count() const;
  // Bytes of the request bodies being received (for tests and diagnostics).
  std::size_t receiving_bytes() const;
  // Bytes of the connections' read buffers (for tests and diagnostics).
  std::size_t read_buffer_bytes() const;

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::web::http
