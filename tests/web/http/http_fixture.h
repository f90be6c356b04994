// A hosted service on 127.0.0.1, port 0, over a fresh database, and a raw
// HTTP/1.1 client that sends requests byte for byte as written.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "web/http/app_state.h"
#include "web/http/raw_connection.h"
#include "web/http/router.h"
#include "web/http/server.h"
#include "web/temp_db.h"

namespace orvane::testing {

struct Reply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // The first value of `name` (lower-case), or "" when absent.
  std::string header(const std::string& name) const;
  std::size_t count(const std::string& name) const;
};

// Sends `raw` (a whole request, "Connection: close" included) and reads the
// reply until the server closes.
Reply send_raw(std::uint16_t port, const std::string& raw);

// A request with Host "localhost", "Connection: close" and Content-Length
// when there is a body; `headers` are extra lines without the line end.
std::string request(const std::string& method, const std::string& target, const std::vector<std::string>& headers = {},
                    const std::string& body = "");

class HttpServiceTest : public DbTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // (Re)starts the service with this public base URL.
  void start(const std::string& public_base_url);
  // The text of a live access token for a new account; its account id in `account`.
  std::string issue_token(std::int64_t& account, std::int64_t expires_in = 3600);

  Reply send(const std::string& raw) { return send_raw(server_->port(), raw); }

 public:
  std::uint16_t server_port() const { return server_->port(); }

 protected:

  std::shared_ptr<const web::AppState> state_;
  std::unique_ptr<web::http::HttpServer> server_;
  // Extra routes the service of each test serves, and the server's options.
  web::http::Router extra_;
  web::http::ServerOptions options_ = [] {
    web::http::ServerOptions options;
    options.io_threads = 2;
    options.workers = 4;
    return options;
  }();
  int tokens_ = 0;
};

}  // namespace orvane::testing
