// The authorization server's routes over a fresh database, called through the
// router with requests built in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/log.h"
#include "web/http/app_state.h"
#include "web/http/http_fixture.h"
#include "web/http/router.h"
#include "web/http/server.h"
#include "web/temp_db.h"

namespace orvane::testing {

class OAuthTest : public DbTest {
 protected:
  void SetUp() override;

  // Starts over with this public base URL.
  void configure(const std::string& public_base_url);

  web::http::Response get(const std::string& target, const std::string& cookie = "");
  web::http::Response post(const std::string& path, const std::string& body,
                           const std::string& content_type = "application/x-www-form-urlencoded");

  // The same POST sent to an HTTP server serving the whole service over this
  // state, as a client sends it: the server applies the routes' body limits.
  Reply post_served(const std::string& path, const std::string& body, const std::string& content_type);

  // A Cookie header value signing in `account_id` at epoch `epoch`.
  std::string signed_in(std::int64_t account_id, std::int64_t epoch = 0);
  // A client with these redirect URIs (a JSON text, stored as given); its id.
  std::string add_client(const std::string& redirect_uris_json, const std::string& name = "");

  std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
  std::unique_ptr<log::ScopedLogger> logger_;
  std::shared_ptr<const web::AppState> state_;
  web::http::Router router_;
  std::unique_ptr<web::http::HttpServer> server_;
  int clients_ = 0;
};

// The one-line log records that contain `text`.
std::size_t log_count(const log::MemorySink& sink, const std::string& text);

}  // namespace orvane::testing
