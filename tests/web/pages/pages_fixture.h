// The service state over a temporary database, requests built by hand and
// the session cookie read back from responses, for calling page handlers
// directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/manual_clock.h"
#include "web/http/app_state.h"
#include "web/http/message.h"
#include "web/session.h"
#include "web/temp_db.h"

namespace orvane::testing {

inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kAdminEmail = "admin@example.com";
// Where the pages' clock (the pool's) starts, in unix seconds.
inline constexpr std::int64_t kPagesStart = 1'700'000'010;

class PagesTest : public DbTest {
 protected:
  void SetUp() override;

  const web::AppState& state() const { return *state_; }

  // A request with the session cookie when one is given; a body makes it a form post.
  // A URL-encoded body of these pairs.
  static std::string form(std::initializer_list<std::pair<std::string, std::string>> fields);
  static web::http::Request get(const std::optional<std::string>& cookie = std::nullopt);
  static web::http::Request post(const std::string& body, const std::optional<std::string>& cookie = std::nullopt);

  // An active account with kPassword as its real password; its id.
  std::int64_t make_user(const std::string& email, bool is_admin = false);
  // The cookie value of the sign-in shape for the account as stored now.
  std::string signed_in(std::int64_t account_id);
  std::string seal(const web::session::BrowserSession& session);
  web::session::BrowserSession open(const std::string& cookie);

  // The service as restarted with another ORVANE_MCP_MASTER_KEY: what was
  // sealed before no longer opens.
  void change_master_key();
  // The service over a pool of the same file that refuses every write, as a
  // file the service's user may read but not write.
  void make_database_read_only();

  // The token the response sets as the session cookie; none when it sets none.
  static std::optional<std::string> set_cookie(const web::http::Response& response);
  static bool clears_cookie(const web::http::Response& response);
  static std::string location(const web::http::Response& response);

  std::shared_ptr<web::AppState> state_;
  ManualWallClock clock_{std::chrono::system_clock::from_time_t(kPagesStart)};
};

}  // namespace orvane::testing
