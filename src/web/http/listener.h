// The server's listener: its bound address, and the accept loop on a strand
// of its own that admits each connection within the ledger's connection cap
// and hands it to a session, or has it refused. Pulls in Asio: for the
// server's own files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "base/error.h"

namespace orvane::web::http {

struct SessionContext;

class Listener {
 public:
  Listener(boost::asio::io_context& ioc, SessionContext& context);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Resolves `bind_addr` ("host:port", IPv6 hosts in brackets) and binds the
  // first address that accepts.
  Status bind(std::string_view bind_addr);
  std::uint16_t port() const;
  // The address bound, as "host:port" (IPv6 in brackets).
  std::string local_address() const;
  // Starts the accept loop; it runs on the io_context's threads.
  void start();
  // From any thread: stops accepting.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::web::http
