// A browser and an OAuth client walk every route of the service. Each answer
// that sets a cookie, carries a secret the walk has met (a client id, an
// authorization code, a token, a recovery code, a TOTP secret) or answers a
// signed-in (or signing-in) browser must forbid being stored.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pages_fixture.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/http/mcp_endpoint.h"
#include "web/http/pages/instance.h"
#include "web/http/pages/second_factor.h"
#include "web/http/responses.h"
#include "web/http/router.h"
#include "web/http/service.h"
#include "web/totp.h"

namespace orvane::web::pages {
namespace {

using testing::kAdminEmail;
using testing::kPassword;

// The walk reads this address back from the Location header and never follows it, so nothing has
// to listen there.
constexpr const char* kRedirect = "http://127.0.0.1:9/cb";
// This verifier and kChallenge are a pair: the challenge goes to /authorize with method S256, the
// verifier to /token. Under S256 the challenge is the base64url SHA-256 of the verifier, so
// changing one means recomputing the other, or the code is not redeemed.
constexpr const char* kVerifier = "verifier-0123456789-abcdefghijklmnopqrstuvwxyz";
constexpr const char* kChallenge = "P2z9-HISyfGmQCy3zRro9mnHlNQpSqpAR_U0x5EiBdU";

// Every route the hosted service declares; the walk must reach each.
const std::set<std::string> kRoutes = {
    "GET /healthz",
    "GET /.well-known/oauth-protected-resource",
    "GET /.well-known/oauth-authorization-server",
    "POST /register",
    "GET /authorize",
    "POST /token",
    "GET /signup",
    "POST /signup",
    "GET /login",
    "POST /login",
    "POST /logout",
    "GET /totp/enrol",
    "POST /totp/enrol",
    "POST /totp/re-enrol",
    "GET /totp/verify",
    "POST /totp/verify",
    "POST /account/recovery-codes",
    "GET /account",
    "POST /account/password",
    "POST /account/delete",
    "GET /admin",
    "GET /admin/accounts",
    "POST /admin/accounts/ban",
    "POST /admin/accounts/unban",
    "POST /admin/accounts/force-logout",
    "POST /admin/accounts/reset-totp",
    "POST /admin/accounts/delete",
    "POST /admin/settings",
    "GET /instance",
    "POST /instance",
    "POST /instance/test",
    "POST /instance/remove",
    "GET /mcp",
    "POST /mcp",
};

// Returns capture group 1 of each match in order of appearance, so a pattern needs one group;
// without it each match would give an empty string.
std::vector<std::string> all_matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> found;
  std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) found.push_back((*it)[1]);
  return found;
}

// How the walk sends one request.
struct Sent {
  // Added only to POST requests. Callers fill Sent with designated initializers, which must follow
  // the order of these members.
  std::string content_type = "application/x-www-form-urlencoded";
  std::vector<std::string> headers = {};  // "name: value"
  bool anonymous = false;                 // without the browser's cookie
};

// Drives the router as one browser with a one-cookie jar, and remembers what earlier answers
// revealed. send() is the only way in: it builds the request, gets the answer, harvests secrets
// from it, checks its headers and then updates the jar, so each step depends on the ones sent
// before it.
class NoStore : public testing::PagesTest {
 protected:
  // The base SetUp must come first because it creates state_, from which the router is built. The
  // echo handler answers /mcp with plain text, so that route is exercised here for its routing and
  // headers and not for real MCP work.
  void SetUp() override {
    PagesTest::SetUp();
    auto echo = [](const http::McpRequest& r) { return http::text_response(200, "mcp " + r.http.method); };
    service_ = http::build_router(state_, http::mcp_router(state_, echo), instance::routes(state_));
  }

  // Sends like a browser holding the last session cookie set, then checks the answer.
  http::Response send(const std::string& method, const std::string& target, const std::string& body = "",
                      Sent how = {}) {
    http::Request request;
    request.method = method;
    request.target = target;
    const auto q = target.find('?');
    // With no '?', q is npos and substr keeps the whole target. "/authorize?state=s1" gives the
    // path "/authorize" and the query "state=s1".
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    request.headers.add("Host", "mcp.example.com");
    // Decided before the request goes out, since the answer may replace or clear cookie_; check()
    // has to know what the request carried, not what the jar holds afterwards.
    const bool with_cookie = cookie_ && !how.anonymous;
    if (with_cookie) request.headers.add("Cookie", "orvane_web_session=" + *cookie_);
    // Splits at the first colon and skips the colon and one space, so entries must have the exact
    // form "name: value".
    for (const auto& h : how.headers) request.headers.add(h.substr(0, h.find(':')), h.substr(h.find(':') + 2));
    if (method == "POST") request.headers.add("Content-Type", how.content_type);
    request.body = body;
    // As the server does: a route's head check first, its refusal the answer.
    std::optional<http::Response> refused;
    if (auto check = service_.head_check(request)) refused = check->check(request);
    http::Response response = refused ? std::move(*refused) : service_(request);
    // The path without its query is recorded, so that "GET /authorize" matches its entry in
    // kRoutes however long the target was.
    visited_.insert(method + " " + request.path);
    // Harvesting comes before checking so that the answer which first reveals a secret is itself
    // held to the rule, not just the later ones that repeat it.
    harvest(response);
    check(method + " " + target, response, with_cookie);
    // Anonymous requests leave the jar alone, so the OAuth client's calls cannot disturb the
    // browser's session. A clearing header empties the jar, and set_cookie() reports none for it,
    // so the two steps do not conflict.
    if (!how.anonymous) {
      if (clears_cookie(response)) cookie_.reset();
      if (auto set = set_cookie(response)) cookie_ = *set;
    }
    return response;
  }

  // The secrets an answer shows, kept to look for in every later answer.
  void harvest(const http::Response& response) {
    // Empty values are dropped because searching for an empty string succeeds in any body, which
    // would mark every later answer as carrying a secret.
    auto keep = [&](const std::string& kind, const std::string& value) {
      if (!value.empty()) secrets_.push_back({kind, value});
    };
    const std::string where = location(response);
    for (const auto& code : all_matches(where, "[?&]code=([^&]+)")) keep("code", code);
    if (response.headers.get("content-type").value_or("").starts_with("application/json")) {
      // Parsing runs with exceptions off: a malformed body yields a discarded value, which is not
      // an object, so the members below are skipped and the test does not abort.
      auto json = nlohmann::json::parse(response.body, nullptr, false);
      const std::pair<const char*, const char*> members[] = {
          {"client_id", "client id"}, {"access_token", "access token"}, {"refresh_token", "refresh token"}};
      for (const auto& [member, kind] : members)
        if (json.is_object() && json.contains(member)) keep(kind, json[member].get<std::string>());
    }
    // This pattern and the next are tied to the pages' markup. If the markup changes they match
    // nothing, and the counts in reasons_ at the end of the walk reveal it.
    for (const auto& code : all_matches(response.body, "<li><code>([^<]*)</code></li>")) keep("recovery code", code);
    // The class is the base32 alphabet, so the match stops at the next '&' or quote after the
    // secret.
    for (const auto& secret : all_matches(response.body, "secret=([A-Z2-7]+)")) keep("TOTP secret", secret);
  }

  // Collects every reason the answer must not be stored, and demands the headers only when there
  // is at least one; an answer with no reason may carry any caching headers. Both the body and
  // Location are searched, since an authorization code travels in the redirect.
  void check(const std::string& what, const http::Response& response, bool from_session) {
    std::vector<std::string> why;
    if (response.headers.get("set-cookie")) why.push_back("sets a cookie");
    if (from_session) why.push_back("answers a session");
    for (const auto& [kind, value] : secrets_)
      if (response.body.find(value) != std::string::npos || location(response).find(value) != std::string::npos)
        why.push_back("carries the " + kind);
    if (why.empty()) return;
    // Counted per reason so that the test can show at the end that each one really occurred;
    // otherwise a check that never applied would pass unnoticed.
    for (const auto& reason : why) ++reasons_[reason];
    SCOPED_TRACE(what + " (" + fmt::format("{}", fmt::join(why, ", ")) + ")");
    // A missing header becomes an empty string and fails the comparison. EXPECT lets the walk
    // continue, so one run reports every route that breaks the rule, each named by the trace.
    EXPECT_EQ(response.headers.get("cache-control").value_or(""), "no-store");
    EXPECT_EQ(response.headers.get("pragma").value_or(""), "no-cache");
  }

  // Finds the field only when value directly follows name in the tag, and returns an empty string
  // otherwise. The name goes into the regex unescaped, so it must hold no special characters.
  std::string hidden(const http::Response& page, const std::string& name) {
    auto found = all_matches(page.body, "name=\"" + name + "\" value=\"([^\"]*)\"");
    return found.empty() ? "" : found.front();
  }

  // Searches from the newest entry back, so a token that has been replaced gives way to its
  // successor.
  std::string secret_of(const std::string& kind) const {
    for (auto it = secrets_.rbegin(); it != secrets_.rend(); ++it)
      if (it->first == kind) return it->second;
    return "";
  }

  // Computes the code from the stored, encrypted secret, at the time step of the pool's clock, so
  // advancing clock_ changes the result. The account must exist, as the lookup is dereferenced
  // unchecked.
  std::string totp_code(std::int64_t account_id) {
    auto account = **db::get_account_by_id(pool(), account_id);
    auto secret = decrypt_totp_secret(state().crypto, account);
    EXPECT_TRUE(secret);
    return secret ? totp::code_at_step(*secret, totp::step_at(db::now_unix(pool()))) : "";
  }

  http::Service service_;
  std::optional<std::string> cookie_;
  // Pairs of kind and value in the order met, which secret_of() relies on. Repeats are kept, so
  // one answer may count the same kind several times.
  std::vector<std::pair<std::string, std::string>> secrets_;
  std::map<std::string, int> reasons_;
  std::set<std::string> visited_;
};

// One long test, because the steps feed each other: registration gives the client id, sign-up the
// account, consent the code, and the code the tokens. ASSERT guards the steps that later ones
// need; several others ignore the status, since any answer to a session must carry the headers.
TEST_F(NoStore, EveryAnswerThatCarriesASessionOrASecretForbidsStoring) {
  // Anonymous pages and documents.
  for (const char* target : {"/healthz", "/.well-known/oauth-protected-resource",
                             "/.well-known/oauth-authorization-server", "/login", "/signup", "/totp/verify"})
    send("GET", target);

  // A client registers, then sends the browser to /authorize: the sign-in it
  // begins is a cookie.
  auto registered = send("POST", "/register",
                         fmt::format(R"({{"redirect_uris":["{}"],"client_name":"Desk"}})", kRedirect),
                         {.content_type = "application/json"});
  ASSERT_EQ(registered.status, 201u) << registered.body;
  const std::string client_id = secret_of("client id");
  // The same target serves three times: before sign-in, for the consent page, and with the consent
  // appended.
  const std::string authorize = "/authorize?" + std::string("response_type=code&client_id=") + client_id +
                                "&redirect_uri=" + oauth::urlencode(kRedirect) + "&code_challenge=" + kChallenge +
                                "&code_challenge_method=S256&state=s1";
  EXPECT_EQ(location(send("GET", authorize)), "/login");

  // Sign-up, the second factor's set-up and its recovery codes.
  auto signup = send("POST", "/signup",
                     form({{"email", kAdminEmail}, {"password", kPassword}, {"password_confirm", kPassword}}));
  ASSERT_EQ(location(signup), "/totp/enrol");
  const auto admin = (*db::get_account_by_email(pool(), kAdminEmail))->id;
  ASSERT_EQ(send("GET", "/totp/enrol").status, 200u);
  ASSERT_EQ(send("POST", "/totp/enrol", form({{"code", totp_code(admin)}})).status, 200u);
  send("GET", "/account");
  send("POST", "/account/recovery-codes");
  // The wrong current password keeps kPassword in force, which the sign-in after the logout needs.
  send("POST", "/account/password",
       form({{"current_password", "wrong password!"}, {"new_password", "x"}, {"new_password_confirm", "x"}}));
  EXPECT_TRUE(clears_cookie(send("POST", "/logout")));

  // Sign-in with the second factor, then consent: the code travels in Location.
  ASSERT_EQ(location(send("POST", "/login", form({{"email", kAdminEmail}, {"password", kPassword}}))),
            "/totp/verify");
  send("GET", "/totp/verify");
  // With the usual 30-second TOTP step, the clock moves from step 56666667 (1'700'000'010 / 30) to
  // 56666668, so this sign-in uses a later code than the enrolment and does not depend on a code
  // being accepted twice.
  clock_.advance(std::chrono::seconds(30));
  ASSERT_EQ(location(send("POST", "/totp/verify", form({{"code", totp_code(admin)}}))), "/account");
  auto consent = send("GET", authorize);
  ASSERT_EQ(consent.status, 200u) << consent.body;
  // The token comes from the consent page just fetched, so that page must be requested first.
  auto granted = send("GET", authorize + "&consent=granted&consent_token=" + hidden(consent, "consent_token"));
  ASSERT_TRUE(location(granted).starts_with(std::string(kRedirect) + "?code=")) << location(granted);

  // The client redeems the code and refreshes; then calls /mcp with the token.
  auto tokens = send("POST", "/token",
                     form({{"grant_type", "authorization_code"}, {"code", secret_of("code")}, {"client_id", client_id},
                           {"redirect_uri", kRedirect}, {"code_verifier", kVerifier}}),
                     {.anonymous = true});
  ASSERT_EQ(tokens.status, 200u) << tokens.body;
  send("POST", "/token",
       form({{"grant_type", "refresh_token"}, {"refresh_token", secret_of("refresh token")}, {"client_id", client_id}}),
       {.anonymous = true});
  // Takes the newest access token, which is the refreshed one if the refresh issued any.
  const std::string bearer = "Authorization: Bearer " + secret_of("access token");
  EXPECT_EQ(send("GET", "/mcp", "", {.headers = {bearer}, .anonymous = true}).status, 200u);
  send("POST", "/mcp", "{}", {.content_type = "application/json", .headers = {bearer}, .anonymous = true});

  // The instance pages.
  send("GET", "/instance");
  send("POST", "/instance", form({{"base_url", "not a url"}, {"token", "perm:x"}}));
  send("POST", "/instance/test", form({{"base_url", "not a url"}, {"token", "perm:x"}}));
  send("POST", "/instance/remove");

  // The administration pages, on another account.
  const auto other = std::to_string(make_user("other@example.com"));
  send("GET", "/admin");
  send("GET", "/admin/accounts");
  for (const char* action : {"ban", "unban", "force-logout", "reset-totp"})
    EXPECT_EQ(send("POST", std::string("/admin/accounts/") + action, form({{"account_id", other}})).status, 200u);
  // Deletion takes two posts: the first, without confirm, must answer with a form holding
  // confirm=yes, and the second sends that value.
  auto confirm = send("POST", "/admin/accounts/delete", form({{"account_id", other}}));
  EXPECT_NE(confirm.body.find("name=\"confirm\" value=\"yes\""), std::string::npos) << confirm.body;
  EXPECT_EQ(send("POST", "/admin/accounts/delete", form({{"account_id", other}, {"confirm", "yes"}})).status, 200u);
  EXPECT_EQ(send("POST", "/admin/settings", form({{"key", "motd"}, {"value", "hello"}})).status, 200u);

  // A new factor, and a deletion refused for its wrong password.
  send("POST", "/totp/re-enrol");
  send("POST", "/account/delete", form({{"password", "wrong password!"}}));
  send("POST", "/logout");

  // Equality works both ways: a listed route that was not walked fails, and so does a walked path
  // that is not listed. A new route therefore needs an entry in kRoutes and a request above.
  EXPECT_EQ(visited_, kRoutes);
  // The walk met each kind of secret it checks for.
  for (const char* reason : {"sets a cookie", "answers a session", "carries the client id", "carries the code",
                             "carries the access token", "carries the refresh token", "carries the recovery code",
                             "carries the TOTP secret"})
    EXPECT_GT(reasons_[reason], 0) << reason;
}

}  // namespace
}  // namespace orvane::web::pages
