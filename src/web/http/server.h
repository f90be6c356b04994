// The HTTP/1.1 server of the hosted service: one io_context with a thread per
// core for the sockets, and a bounded worker pool on which every request's
// service (middleware, routing, handler) runs, so blocking work never holds
// an I/O thread. Connections are kept alive; bodies are read up to a limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "web/http/middleware.h"
#include "web/http/router.h"

namespace orvane::web::http {

struct ServerOptions {
  std::size_t io_threads = 0;  // 0: one per core
  std::size_t workers = 0;     // 0: twice the cores, at least 4 and at most 16
  std::size_t body_limit = kBodyLimit;
};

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
  // Starts accepting on the I/O threads; returns at once.
  void start();
  // Stops accepting; every open connection finishes the request it is
  // handling and closes. Returns when the last connection has closed.
  void shutdown();

  struct Impl;

 private:
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::web::http
