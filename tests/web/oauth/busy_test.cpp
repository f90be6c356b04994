// A database that another process holds past the service's wait (a backup's
// read, the sqlite3 shell) is answered as a refusal to come back, 503 with
// Retry-After, on every route that reads or writes it; never as a fault (500),
// which OAuth clients answer by asking their user to sign in again.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "oauth_fixture.h"
#include "web/http/auth_mw.h"
#include "web/http/oauth/extract.h"

namespace orvane::testing {
namespace {

// Shortens the wait for a locked database, as the calls below have to sit it out while the lock is
// held. The limit is set before the base SetUp, so that whatever is built there already sees it.
class BusyDatabase : public OAuthTest {
 protected:
  void SetUp() override {
    limits_.busy_wait = std::chrono::milliseconds(200);
    OAuthTest::SetUp();
  }
};

// The common form of the two kinds of reply used here, so that one loop can check them all. A
// missing header becomes an empty string.
struct Answer {
  unsigned status = 0;
  std::string retry_after, content_type, body;
};

Answer of(const web::http::Response& r) {
  return {r.status, std::string(r.headers.get("retry-after").value_or("")),
          std::string(r.headers.get("content-type").value_or("")), r.body};
}

Answer of(const Reply& r) { return {r.status, r.header("retry-after"), r.header("content-type"), r.body}; }

// Prepares its data, locks the file from a second connection, runs the cases, then unlocks and
// checks that no refused request left anything behind. The account, client and cookie must come
// first, since adding them writes to the same database.
TEST_F(BusyDatabase, EveryRouteThatMeetsItIsToldToComeBack) {
  const std::int64_t account = make_account("owner@example.com");
  const std::string client_id = add_client(R"(["http://127.0.0.1:7/cb"])");
  const std::string cookie = signed_in(account);
  const std::string form = "application/x-www-form-urlencoded";
  struct Case {
    const char* route;
    // Held as a callable so that the request runs inside the loop, when the lock is in place, and
    // not while the table is being built.
    std::function<Answer()> call;
    const char* content_type;  // of the answer
    bool oauth_error;          // JSON "temporarily_unavailable"
  };
  const Case cases[] = {
      {"refresh at /token",
       [&] { return of(post("/token", "grant_type=refresh_token&client_id=" + client_id + "&refresh_token=r")); },
       "application/json", true},
      {"code at /token",
       [&] {
         return of(post("/token", "grant_type=authorization_code&code=c&client_id=" + client_id +
                                      "&code_verifier=v&redirect_uri=http%3A%2F%2F127.0.0.1%3A7%2Fcb"));
       },
       "application/json", true},
      {"registration",
       [&] { return of(post("/register", R"({"redirect_uris":["http://127.0.0.1:7/cb"]})", "application/json")); },
       "application/json", true},
      {"authorization",
       [&] {
         return of(get("/authorize?response_type=code&client_id=" + client_id +
                           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A7%2Fcb&code_challenge=x&code_challenge_method=S256",
                       cookie));
       },
       "text/plain", false},
      {"sign-up",
       [&] {
         return of(post_served("/signup", "email=new%40example.com&password=bench-password-1&password_confirm=bench-password-1",
                               form));
       },
       "text/html", false},
      {"the bearer check of /mcp",
       [&] {
         // Calls the check directly with a hand-made request. If it lets the request through there
         // is no reply, and the default Answer with status 0 fails the 503 check.
         web::http::Request request;
         request.method = "POST";
         request.path = request.target = "/mcp";
         request.headers.add("authorization", "Bearer some-token");
         auto refused = web::auth_mw::check_bearer(*state_, request);
         return refused ? of(*refused) : Answer{};
       },
       "text/plain", false},
  };
  // Opened without the create flag, so a wrong path throws instead of locking a new, empty file
  // that nobody else uses.
  SQLite::Database other(url_.substr(std::string("sqlite://").size()), SQLite::OPEN_READWRITE);
  // EXCLUSIVE takes the lock at once instead of at the first write, so it is held before the first
  // case runs.
  other.exec("BEGIN EXCLUSIVE");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    const Answer answer = c.call();
    EXPECT_EQ(answer.status, 503u) << answer.body;
    EXPECT_EQ(answer.retry_after, "1");
    // Only the start is compared, which leaves room for a charset after the type.
    EXPECT_TRUE(answer.content_type.starts_with(c.content_type)) << answer.content_type;
    if (c.oauth_error) {
      auto body = nlohmann::json::parse(answer.body, nullptr, false);
      EXPECT_EQ(body.value("error", ""), "temporarily_unavailable") << answer.body;
    }
  }
  // The lock must go before the queries below, which would otherwise run into it themselves.
  other.exec("ROLLBACK");
  // Nothing of them was saved: the sign-up may be made again.
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts"), 1);
  // The same form that was refused now succeeds with a redirect, which an address already taken by
  // a half-saved account would put at risk.
  EXPECT_EQ(of(post_served("/signup", "email=new%40example.com&password=bench-password-1&password_confirm=bench-password-1",
                           form))
                .status,
            302u);
}

}  // namespace
}  // namespace orvane::testing
