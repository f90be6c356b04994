/*
 * Builds the application state that page tests share over DbTest's temporary database, and
 * supplies the requests, accounts and cookies they need. SetUp ties the pool to a manual clock and
 * creates state_, so it must run before the helpers that seal or open cookies. Those helpers use
 * the signer in state_, while account helpers write through pool(), and the response readers are
 * static and touch no state.
 */
#include "pages_fixture.h"

#include "support/client_options.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/instances.h"
#include "web/http/responses.h"
#include "web/password.h"

namespace orvane::testing {

void PagesTest::SetUp() {
  DbTest::SetUp();
  pool().set_clock(clock_.reader());
  state_ = std::make_shared<web::AppState>(web::AppState{
      pool(), web::crypto::Crypto(Secret(std::string(32, 'm'))),
      web::session::SessionSigner(Secret(std::string(32, 's'))),
      web::HttpConfig("127.0.0.1:0", url_, "https://mcp.example.com", std::string(kAdminEmail), loopback_networks()),
      std::make_shared<web::db::YouTrackInstances>()});
}

// Replaces only the crypto; the signer stays, so cookies made by seal() still open while data
// encrypted under the old key does not.
void PagesTest::change_master_key() { state_->crypto = web::crypto::Crypto(Secret(std::string(32, 'n'))); }

// Opens a second pool on the same file, so earlier rows stay readable. The new pool needs the
// manual clock set again. Only state_->pool changes: make_user() still goes through pool().
void PagesTest::make_database_read_only() {
  auto options = web::db::parse_url(url_ + "?mode=ro");
  ASSERT_TRUE(options);
  auto read_only = web::db::Pool::open(*options);
  ASSERT_TRUE(read_only) << read_only.error().to_string();
  read_only->set_clock(clock_.reader());
  state_->pool = *read_only;
}

// Keeps the order given and encodes names and values alike: {"key", "motd"}, {"value", "hello"}
// gives "key=motd&value=hello".
std::string PagesTest::form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += web::oauth::urlencode(name) + "=" + web::oauth::urlencode(value);
  }
  return body;
}

web::http::Request PagesTest::get(const std::optional<std::string>& cookie) {
  web::http::Request request;
  request.method = "GET";
  if (cookie) request.headers.add("Cookie", "orvane_web_session=" + *cookie);
  return request;
}

web::http::Request PagesTest::post(const std::string& body, const std::optional<std::string>& cookie) {
  auto request = get(cookie);
  request.method = "POST";
  request.headers.add("Content-Type", "application/x-www-form-urlencoded");
  request.body = body;
  return request;
}

std::int64_t PagesTest::make_user(const std::string& email, bool is_admin) {
  auto hash = web::password::hash_password(Secret(kPassword));
  EXPECT_TRUE(hash);
  auto account = web::db::create_account(pool(), email, *hash, is_admin);
  EXPECT_TRUE(account) << account.error().message();
  return account->id;
}

// Copies the account's session epoch as it is stored now; a cookie made earlier keeps the old
// number if the stored one changes. The account must exist.
std::string PagesTest::signed_in(std::int64_t account_id) {
  auto account = web::db::get_account_by_id(pool(), account_id);
  web::session::BrowserSession session;
  session.account_id = account_id;
  session.session_epoch = (*account)->session_epoch;
  session.issued_at = web::db::now_unix(pool());
  return seal(session);
}

std::string PagesTest::seal(const web::session::BrowserSession& session) { return *session.seal(state_->signer); }

web::session::BrowserSession PagesTest::open(const std::string& cookie) {
  auto opened = web::session::BrowserSession::open(state_->signer, cookie);
  EXPECT_TRUE(opened);
  return opened ? *opened : web::session::BrowserSession{};
}

// "orvane_web_session=abc; Path=/" gives "abc". An empty value counts as none, so a header that
// clears the cookie is not taken for a new session.
std::optional<std::string> PagesTest::set_cookie(const web::http::Response& response) {
  auto header = response.headers.get("set-cookie");
  if (!header) return std::nullopt;
  const std::string_view prefix = "orvane_web_session=";
  if (!header->starts_with(prefix)) return std::nullopt;
  auto value = header->substr(prefix.size());
  value = value.substr(0, value.find(';'));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

// Needs both the empty value and Max-Age=0, as it is the zero age that makes a browser drop the
// cookie.
bool PagesTest::clears_cookie(const web::http::Response& response) {
  auto header = response.headers.get("set-cookie");
  return header && header->starts_with("orvane_web_session=;") && header->find("Max-Age=0") != std::string::npos;
}

std::string PagesTest::location(const web::http::Response& response) {
  return std::string(response.headers.get("location").value_or(""));
}

}  // namespace orvane::testing
