/*
 * Full requests through the service fixture show which form posts the page guard refuses, which
 * requests it leaves alone, and that HTML answers carry the headers against framing. One test
 * calls guard_pages directly with a stub handler, because what becomes of the request body
 * afterwards cannot be seen from a reply.
 */
#include <gtest/gtest.h>

#include "web/db/common.h"
#include "web/http/http_fixture.h"
#include "web/http/middleware.h"
#include "web/session.h"

namespace orvane::testing {
namespace {

using PageGuard = HttpServiceTest;

// Matching this sentence tells the guard's refusal from a 403 that a handler gives for its own
// reasons.
constexpr const char* kRefused =
    "This form was sent from another site, so it was refused. Open the page on this service and try again.";

// An Origin header decides alone: scheme, host and port must all match the public address.
// Sec-Fetch-Site counts only when Origin is absent, and then same-origin and none pass. So the
// right Origin with cross-site is taken, while a foreign Origin with same-origin is refused.
TEST_F(PageGuard, PageFormsAreTakenOnlyFromThisSite) {
  struct Case {
    std::vector<std::string> headers;
    bool refused;
  } cases[] = {
      {{"Origin: https://mcp.example.com"}, false},
      {{"Origin: https://evil.example"}, true},
      {{"Origin: https://mcp.example.com:8443"}, true},  // same site, other port
      {{"Origin: http://mcp.example.com"}, true},
      {{"Origin: null"}, true},
      {{"Origin: https://mcp.example.com", "Sec-Fetch-Site: cross-site"}, false},
      {{"Origin: https://evil.example", "Sec-Fetch-Site: same-origin"}, true},
      {{"Sec-Fetch-Site: same-origin"}, false},
      {{"Sec-Fetch-Site: none"}, false},
      {{"Sec-Fetch-Site: same-site"}, true},
      {{"Sec-Fetch-Site: cross-site"}, true},
      {{}, false},  // not a browser
  };
  // Each of the 12 header sets is posted to each of these 10 paths. No session cookie is sent, so
  // an accepted post may still fail or redirect; only the guard's refusal is judged.
  const char* paths[] = {"/signup", "/login", "/logout", "/totp/verify", "/totp/re-enrol", "/account/password",
                         "/admin/settings", "/admin/accounts/ban", "/instance", "/instance/remove"};
  for (const auto& c : cases) {
    for (const char* path : paths) {
      std::vector<std::string> headers = c.headers;
      headers.push_back("Content-Type: application/x-www-form-urlencoded");
      SCOPED_TRACE(::testing::Message() << path << " " << ::testing::PrintToString(c.headers));
      auto reply = send(request("POST", path, headers, "email=a%40b.c&password=x"));
      if (c.refused) {
        EXPECT_EQ(reply.status, 403u);
        EXPECT_NE(reply.body.find(kRefused), std::string::npos);
        // A refused login or sign-up must not change the browser's session.
        EXPECT_EQ(reply.count("set-cookie"), 0u);
      } else {
        // The administration pages answer a signed-out sender 403 of their own.
        EXPECT_EQ(reply.body.find(kRefused), std::string::npos);
        if (!std::string_view(path).starts_with("/admin")) {
          EXPECT_NE(reply.status, 403u);
        }
      }
    }
  }
}

// The foreign Origin must not matter for a GET, for the endpoints that are not page forms, or for
// an unknown path. Any status but 403 passes, since these requests are mostly incomplete.
TEST_F(PageGuard, OtherRequestsKeepTheirOwnRules) {
  const std::string evil = "Origin: https://evil.example";
  const std::string raws[] = {
      request("GET", "/login", {evil}),
      request("POST", "/token", {evil, "Content-Type: application/x-www-form-urlencoded"}, "grant_type=x"),
      request("POST", "/register", {evil, "Content-Type: application/json"}, "{}"),
      request("POST", "/mcp", {evil}),
      request("POST", "/accounts", {evil}),  // not a page of ours
  };
  for (const auto& raw : raws) {
    SCOPED_TRACE(raw);
    EXPECT_NE(send(raw).status, 403u);
  }
}

TEST_F(PageGuard, NoHtmlAnswerCanBeFramed) {
  const auto account = make_account("admin@example.com");
  exec("UPDATE accounts SET is_admin = 1 WHERE id = " + std::to_string(account));
  web::session::BrowserSession session;
  session.account_id = account;
  // The session is built by hand and sealed with the service's own signer, so the service accepts
  // the cookie without a sign-in.
  session.issued_at = web::db::now_unix(pool());
  const std::string cookie = "Cookie: orvane_web_session=" + *session.seal(state_->signer);
  const std::string raws[] = {
      request("GET", "/login"),
      request("GET", "/signup"),
      request("GET", "/account", {cookie}),
      request("GET", "/admin", {cookie}),
      request("GET", "/totp/enrol", {cookie}),
      request("POST", "/login", {"Origin: https://evil.example"}),
  };
  for (const auto& raw : raws) {
    SCOPED_TRACE(raw);
    auto reply = send(raw);
    EXPECT_TRUE(reply.header("content-type").starts_with("text/html")) << reply.status;
    EXPECT_EQ(reply.header("x-frame-options"), "DENY");
    EXPECT_EQ(reply.header("content-security-policy"), "frame-ancestors 'none'");
    // The value check above reads a single value, so the count is what rules out a duplicate
    // header.
    EXPECT_EQ(reply.count("content-security-policy"), 1u);
  }
}

// The guard takes the request by reference, so wiping shows in the caller's object. It depends on
// both method and path: a GET of /login keeps its body, and so does a POST to /token.
TEST(PageGuardUnit, PageFormBodiesAreWipedOnceAnswered) {
  struct Case {
    const char* method;
    const char* path;
    bool wiped;
  } cases[] = {
      {"POST", "/login", true},
      {"POST", "/account/delete", true},
      {"POST", "/instance", true},
      {"POST", "/token", false},
      {"GET", "/login", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    web::http::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = "password=correct+horse";
    std::string seen;
    web::http::guard_pages(
        request,
        [&](web::http::Request& r) {
          // Copied while the handler runs, to prove that the wipe comes after it and not before.
          seen = r.body.text();
          return web::http::text_response(200, "ok");
        },
        "https://mcp.example.com");
    EXPECT_EQ(seen, "password=correct+horse");
    EXPECT_EQ(request.body.empty(), c.wiped);
  }
}

}  // namespace
}  // namespace orvane::testing
