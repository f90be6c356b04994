/*
 * Drives GET /authorize from a browser's side and checks status, headers, page text, log lines and
 * the rows left in authorization_codes. The tests follow the order in which a request is judged:
 * client and redirect URI first, answered with a plain 400, then the grant parameters, answered by
 * redirect to the client, then the sign-in, then consent. Requests start as ordered parameter
 * lists, are encoded into a target and sent with or without a session cookie. An approval needs
 * two requests, because the consent token it carries has to be read out of a page fetched earlier
 * with the same parameters. One test goes on to /token to show that the issued code can be
 * exchanged once.
 */
#include "web/http/oauth/authorize.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "oauth_fixture.h"
#include "web/crypto.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/oauth/extract.h"
#include "web/http/responses.h"
#include "web/session.h"

namespace orvane::testing {
namespace {

using web::oauth::urlencode;

// The verifier and the challenge are a pair: the challenge is the S256 transform of the verifier.
// A code issued under kChallenge is later exchanged with kVerifier, so changing one of them alone
// makes that exchange fail.
constexpr const char* kVerifier = "verifier-0123456789-abcdefghijklmnopqrstuvwxyz";
constexpr const char* kChallenge = "P2z9-HISyfGmQCy3zRro9mnHlNQpSqpAR_U0x5EiBdU";
// Has to match an entry of the fixture client's registered list character for character.
constexpr const char* kRedirect = "http://127.0.0.1:7/cb";

using Params = std::vector<std::pair<std::string, std::string>>;

// Only values are escaped; keys go in as written, so they must already be URL-safe. Pairs keep
// their order and duplicates are kept: {a: "1"}, {b: "x y"} starts with no separator and then
// joins with "&".
std::string query(const Params& params) {
  std::string out;
  for (const auto& [k, v] : params) out += (out.empty() ? "" : "&") + k + "=" + urlencode(v);
  return out;
}

// The decoded query of a Location header.
Params location_query(const web::http::Response& reply) {
  std::string location(reply.headers.get("location").value_or(""));
  auto q = location.find('?');
  // A location without a query gives an empty list, and so does a missing header, which was turned
  // into "" above.
  return q == std::string::npos ? Params{} : web::oauth::parse_urlencoded(location.substr(q + 1));
}

// Finds an input by its name attribute directly followed by its value attribute, so the page has
// to keep that order. The text comes back still HTML-escaped, and a missing field and an empty one
// both give "". The name is put into the regex unescaped, so it must hold no special characters.
std::string hidden_value(const std::string& html, const std::string& name) {
  std::smatch m;
  std::regex re("name=\"" + name + "\" value=\"([^\"]*)\"");
  return std::regex_search(html, m, re) ? m[1].str() : "";
}

class Authorize : public OAuthTest {
 protected:
  void SetUp() override {
    OAuthTest::SetUp();
    account_ = make_account("owner@example.com");
    // The third URI is registered but is refused as a callback, which one of the rejection cases
    // relies on. The angle brackets in the name let the consent test see whether it is escaped.
    client_ = add_client(R"(["http://127.0.0.1:7/cb","http://localhost/cb","https://localhost/cb"])", "Desk <App>");
  }
  // Builds a request that passes the parameter checks. The order matters: tests overwrite the
  // client at index 1 and the redirect URI at index 2. An empty state leaves the parameter out
  // instead of sending it blank.
  Params valid(const std::string& state = "st") {
    Params p{{"response_type", "code"},          {"client_id", client_},       {"redirect_uri", kRedirect},
             {"code_challenge", kChallenge},     {"code_challenge_method", "S256"}};
    if (!state.empty()) p.emplace_back("state", state);
    return p;
  }
  // An anonymous browser is modelled by an empty cookie string.
  web::http::Response authorize(const Params& params, bool signed_in_browser = true) {
    return get("/authorize?" + query(params), signed_in_browser ? signed_in(account_) : "");
  }
  // Counts the rows over all clients and accounts, so zero means that nothing at all was issued
  // during the test.
  std::int64_t codes() { return query_int("SELECT COUNT(*) FROM authorization_codes"); }

  std::int64_t account_ = 0;
  std::string client_;
};

TEST_F(Authorize, UnverifiedClientOrRedirectIsAnsweredInPlainText) {
  // Two stored redirect lists that cannot be used: text that does not parse, and an object where
  // an array belongs. Both have to end as an ordinary mismatch, not as a server error.
  const std::string broken = add_client("not json");
  const std::string wrong_shape = add_client(R"({"uri":"http://127.0.0.1:7/cb"})");
  // Stored before registration refused such text: answered as unregistered, never 500.
  const std::string flawed = add_client(
      R"(["http://127.0.0.1:7/cb\u0000","http://127.0.0.1:7/cb\r\nSet-Cookie: a=b","http://127.0.0.1:7/c b",)"
      R"("http://127.0.0.1:7/c\tb","http://127.0.0.1:7/cb#f"])");
  struct Case {
    std::string target;
    unsigned status;
    std::string body;
  };
  const std::string mismatch = "Bad Request: redirect_uri does not exactly match a registered, allowed callback";
  // Leaves out the code challenge on purpose. A missing challenge alone would be redirected as
  // invalid_request, so a 400 here shows that the client and its URI are judged before the grant
  // parameters.
  const auto with = [&](const std::string& client, const std::string& redirect) {
    return "/authorize?" + query({{"response_type", "code"}, {"client_id", client}, {"redirect_uri", redirect}});
  };
  // The length 22 in the NUL cases is the 21 characters of the URI plus the NUL itself; without it
  // the string would stop at the NUL and equal the valid callback. The near misses show that the
  // comparison is exact: a trailing slash, a change of case or an explicit port 80 is enough to be
  // refused.
  const Case cases[] = {
      {"/authorize", 400, "Bad Request: missing client_id"},
      {"/authorize?redirect_uri=x", 400, "Bad Request: missing client_id"},
      {"/authorize?client_id=" + client_, 400, "Bad Request: missing redirect_uri"},
      {with("nobody", kRedirect), 400, "Bad Request: unknown client_id"},
      {with(client_, "http://127.0.0.1:7/cb/"), 400, mismatch},
      {with(client_, "http://127.0.0.1:7/CB"), 400, mismatch},
      {with(client_, "http://localhost:80/cb"), 400, mismatch},
      {with(client_, "https://localhost/cb"), 400, mismatch},  // registered, but no longer allowed
      {with(broken, kRedirect), 400, mismatch},
      {with(wrong_shape, kRedirect), 400, mismatch},
      {with(flawed, std::string("http://127.0.0.1:7/cb\0", 22)), 400, mismatch},
      {with(flawed, "http://127.0.0.1:7/cb\r\nSet-Cookie: a=b"), 400, mismatch},
      {with(flawed, "http://127.0.0.1:7/c b"), 400, mismatch},
      {with(flawed, "http://127.0.0.1:7/c\tb"), 400, mismatch},
      {with(flawed, "http://127.0.0.1:7/cb#f"), 400, mismatch},
      {"/authorize?" + query({{"response_type", "code"}, {"client_id", flawed},
                              {"redirect_uri", std::string("http://127.0.0.1:7/cb\0", 22)},
                              {"code_challenge", kChallenge}, {"code_challenge_method", "S256"}}),
       400, mismatch},
      {"/authorize?client_id=a&client_id=b", 400, "Failed to deserialize query string: duplicate field `client_id`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The browser is signed in, so a redirect to the sign-in page cannot stand in for the expected
    // refusal.
    auto reply = get(c.target, signed_in(account_));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    // A URI that was not verified must receive nothing, not even an error, or the endpoint would
    // forward browsers to addresses of the caller's choosing.
    EXPECT_FALSE(reply.headers.get("location"));
  }
  // One case is expected to leave no such line. The duplicated client_id stands apart from the
  // others: its body reports a query that could not be read, not a "Bad Request".
  EXPECT_EQ(log_count(*sink_, "authorization-server request rejected (400)"), std::size(cases) - 1);
  EXPECT_EQ(codes(), 0);
}

TEST_F(Authorize, BadGrantParametersAreRedirectedToTheClient) {
  struct Case {
    std::string name;
    Params params;
    Params expected;
  };
  // Takes the list by value, so the caller's parameters stay as they were.
  const auto without = [&](const std::string& key, Params p) {
    std::erase_if(p, [&](const auto& kv) { return kv.first == key; });
    return p;
  };
  // Changes pairs that are already there; a key that is absent is not added.
  const auto replaced = [&](const std::string& key, const std::string& value, Params p) {
    for (auto& kv : p)
      if (kv.first == key) kv.second = value;
    return p;
  };
  const Case cases[] = {
      {"token", replaced("response_type", "token", valid()), {{"error", "unsupported_response_type"}, {"state", "st"}}},
      {"no type, no state", without("response_type", valid("")), {{"error", "unsupported_response_type"}}},
      {"s256", replaced("code_challenge_method", "s256", valid()), {{"error", "invalid_request"}, {"state", "st"}}},
      {"plain", replaced("code_challenge_method", "plain", valid()), {{"error", "invalid_request"}, {"state", "st"}}},
      {"no method", without("code_challenge_method", valid()), {{"error", "invalid_request"}, {"state", "st"}}},
      {"no challenge", without("code_challenge", valid()), {{"error", "invalid_request"}, {"state", "st"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both browsers must get the same answer: these errors are reported before the sign-in is
    // looked at, otherwise the anonymous one would be sent to /login.
    for (bool signed_in_browser : {true, false}) {
      auto reply = authorize(c.params, signed_in_browser);
      EXPECT_EQ(reply.status, 302u);
      EXPECT_TRUE(reply.headers.get("location")->starts_with("http://127.0.0.1:7/cb?error="));
      // The whole list is compared, so the client receives the error and its own state and nothing
      // more, and no state when it sent none.
      EXPECT_EQ(location_query(reply), c.expected);
      EXPECT_FALSE(reply.headers.get("set-cookie"));
      EXPECT_TRUE(reply.body.empty());
    }
  }
  // Six cases, each asked by two browsers, make 12 lines.
  EXPECT_EQ(log_count(*sink_, "redirecting oauth error to client"), 2 * std::size(cases));
}

TEST_F(Authorize, AnonymousBrowserSignsInAndComesBack) {
  // The redirect URI is sent without escaping its "://", exactly as some clients do.
  const std::string raw = "response_type=code&client_id=" + client_ +
                          "&redirect_uri=http://127.0.0.1:7/cb&code_challenge=" + kChallenge +
                          "&code_challenge_method=S256&state=a+b";
  // A browser that has given its password but not its second factor: only the pending account is
  // set, which must not count as signed in.
  web::session::BrowserSession pending_second_factor;
  pending_second_factor.pending_account_id = account_;
  const std::string cookies[] = {
      "",
      "orvane_web_session=" + pending_second_factor.seal(state_->signer).value(),
      signed_in(account_, 7),  // superseded epoch
      "orvane_web_session=garbage",
  };
  for (const auto& cookie : cookies) {
    auto reply = get("/authorize?" + raw, cookie);
    ASSERT_EQ(reply.status, 302u);
    EXPECT_EQ(reply.headers.get("location"), "/login");
    std::string set = std::string(reply.headers.get("set-cookie").value_or(""));
    ASSERT_TRUE(set.starts_with("orvane_web_session=")) << set;
    // 19 is the length of "orvane_web_session="; the token runs from there up to the first
    // attribute's semicolon.
    auto token = set.substr(19, set.find(';') - 19);
    auto session = web::session::BrowserSession::open(state_->signer, token);
    ASSERT_TRUE(session);
    // The target must survive byte for byte. Decoding and encoding it again would change the bare
    // "://" and perhaps the "+" in the state, which is why raw is written by hand instead of built
    // with query().
    EXPECT_EQ(session->return_to, "/authorize?" + raw);
    // The new session keeps nothing of the old cookie: the half-finished sign-in and the
    // superseded epoch are both gone.
    EXPECT_FALSE(session->account_id);
    EXPECT_FALSE(session->pending_account_id);
    EXPECT_EQ(session->session_epoch, 0);
  }
  EXPECT_EQ(log_count(*sink_, "browser is not signed in; redirecting to the local sign-in page"), std::size(cookies));
  EXPECT_EQ(codes(), 0);
}

TEST_F(Authorize, ConsentPageRepeatsTheRequest) {
  auto page = authorize(valid("s<1>"));
  ASSERT_EQ(page.status, 200u);
  EXPECT_EQ(page.headers.get("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.headers.get("x-frame-options"), "DENY");
  EXPECT_EQ(page.headers.get("content-security-policy"), "frame-ancestors 'none'");
  EXPECT_NE(page.body.find("Desk &lt;App&gt;"), std::string::npos);
  // With no scope requested the page still names offline_access, but it must not add a hidden
  // scope field, as the form would then send back something the client never asked for.
  EXPECT_NE(page.body.find("<code>offline_access</code>"), std::string::npos);
  // The value is compared in its escaped form because hidden_value does not unescape it.
  EXPECT_EQ(hidden_value(page.body, "state"), "s&lt;1&gt;");
  EXPECT_EQ(hidden_value(page.body, "code_challenge"), kChallenge);
  EXPECT_EQ(page.body.find("name=\"scope\""), std::string::npos);
  // Both searches must land on the same spot, so the first control named consent is the one that
  // grants. The closing quote keeps consent_token from matching.
  EXPECT_EQ(page.body.find("name=\"consent\" value=\"granted\" class"), page.body.find("name=\"consent\""));
  EXPECT_EQ(hidden_value(page.body, "consent_token").size(), 43u);

  const std::string unnamed = add_client(R"(["http://127.0.0.1:7/cb"])");
  Params p = valid();
  // Index 1 is client_id in the list made by valid(). This client was added without a name, so the
  // page falls back to a generic one.
  p[1].second = unnamed;
  p.emplace_back("scope", "tools");
  auto second = authorize(p);
  EXPECT_NE(second.body.find("An application"), std::string::npos);
  EXPECT_NE(second.body.find("<code>tools</code>"), std::string::npos);
  EXPECT_EQ(hidden_value(second.body, "scope"), "tools");
  // Showing the page issues nothing; a code comes only with an approval.
  EXPECT_EQ(codes(), 0);
}

TEST_F(Authorize, ApprovalIssuesASingleUseCodeForTheVerifier) {
  // Characters that would break the query if copied unescaped, plus a two-byte UTF-8 letter. They
  // must come back encoded and decode to the same bytes.
  const std::string state = "a&b=c d\xC3\xA9";
  auto page = authorize(valid(state));
  // Repeats the parameters the page was shown for, since the token is accepted only together with
  // them.
  Params approve = valid(state);
  approve.emplace_back("consent", "granted");
  approve.emplace_back("consent_token", hidden_value(page.body, "consent_token"));
  // Taken before the request so that the expiry can be bounded on both sides. If before is 1000
  // and the code is issued at 1001, it expires at 1601, which lies between 1600 and the later
  // clock reading plus 600.
  const auto before = web::db::now_unix();
  auto reply = authorize(approve);
  ASSERT_EQ(reply.status, 302u) << reply.body;
  EXPECT_FALSE(reply.headers.get("set-cookie"));
  const std::string location(*reply.headers.get("location"));
  EXPECT_TRUE(location.starts_with("http://127.0.0.1:7/cb?code=")) << location;
  EXPECT_TRUE(location.ends_with("&state=a%26b%3Dc+d%C3%A9")) << location;
  auto q = location_query(reply);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1], (std::pair<std::string, std::string>{"state", state}));
  const std::string code = q[0].second;
  EXPECT_TRUE(std::regex_match(code, std::regex("[A-Za-z0-9_-]{43}")));
  // The table is keyed by the SHA-256 of the code, so the row is found by hashing what the client
  // received.
  auto row = web::db::get_authorization_code(pool(), web::crypto::sha256_hex(code));
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->client_id, client_);
  EXPECT_EQ((*row)->account_id, account_);
  EXPECT_EQ((*row)->redirect_uri, kRedirect);
  EXPECT_EQ((*row)->code_challenge, kChallenge);
  EXPECT_FALSE((*row)->scope);
  EXPECT_FALSE((*row)->used);
  EXPECT_GE((*row)->expires_at, before + 600);
  EXPECT_LE((*row)->expires_at, web::db::now_unix() + 600);
  EXPECT_EQ(log_count(*sink_, "consent granted; issued authorization code"), 1u);
  // The code itself must not appear in the log, where it could be read and exchanged before its
  // owner does so.
  for (const auto& line : sink_->lines()) EXPECT_EQ(line.find(code), std::string::npos) << line;

  const std::string body = query({{"grant_type", "authorization_code"}, {"code", code}, {"client_id", client_},
                                  {"code_verifier", kVerifier}, {"redirect_uri", kRedirect}});
  // The same body is sent twice. The first answer shows that the verifier fits the stored
  // challenge, the second that the code is spent.
  EXPECT_EQ(post("/token", body).status, 200u);
  EXPECT_EQ(post("/token", body).status, 400u);
}

TEST_F(Authorize, ApprovalWithoutThisPagesTokenIsAskedAgain) {
  auto page = authorize(valid());
  const std::string token = hidden_value(page.body, "consent_token");
  Params changed = valid("other-state");  // a hidden field altered after the page was shown
  changed.emplace_back("consent", "granted");
  changed.emplace_back("consent_token", token);
  Params missing = valid();
  missing.emplace_back("consent", "granted");
  // Correct parameters and a correct token, so that the account is the only thing left to tell
  // this request from a valid approval.
  Params other_session = valid();
  other_session.emplace_back("consent", "granted");
  other_session.emplace_back("consent_token", token);
  // A bad or absent token is not an error for the client: the page is shown again with 200 and the
  // user can decide afresh.
  for (const auto* params : {&changed, &missing}) {
    auto reply = authorize(*params);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.body.find("Authorize access"), std::string::npos);
  }
  const auto stranger = make_account("stranger@example.com");
  auto reply = get("/authorize?" + query(other_session), signed_in(stranger));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(codes(), 0);
}

TEST_F(Authorize, AnyOtherAnswerIsADenial) {
  // The comparison is exact and case-sensitive, so "Granted" denies. An empty answer denies too,
  // unlike a request without the parameter, which gets the page. No consent token is needed to
  // refuse.
  for (const char* answer : {"denied", "Granted", ""}) {
    SCOPED_TRACE(answer);
    Params p = valid();
    p.emplace_back("consent", answer);
    auto reply = authorize(p);
    EXPECT_EQ(reply.status, 302u);
    EXPECT_EQ(reply.headers.get("location"), "http://127.0.0.1:7/cb?error=access_denied&state=st");
  }
  EXPECT_EQ(codes(), 0);
}

// The redirect goes to the registered text plus the query, never to the
// parser's normalised form; text registered before the RFC 3986 rule that a
// parser would read as a loopback host gets no redirect.
TEST_F(Authorize, RedirectsToTheRegisteredTextAsItIs) {
  // Unusual spellings of loopback addresses that are accepted. The third already has a query, so
  // the error must be joined with "&" and not with a second "?".
  const std::string registered = add_client(R"(["HTTP://LOCALHOST:80/cb","http://127.1:7/cb","http://[0:0::1]:7/%7Ecb?x=1"])");
  const std::string old = add_client(
      R"(["http://\uff4cocalhost/cb","http:127.0.0.1/cb","http://127.0.0.1\\cb","http://127.0.0.1:/cb"])");
  struct Case {
    std::string client, uri;
    std::optional<std::string> location;  // none: refused with 400
  } cases[] = {
      {registered, "HTTP://LOCALHOST:80/cb", "HTTP://LOCALHOST:80/cb?error=access_denied&state=st"},
      {registered, "http://127.1:7/cb", "http://127.1:7/cb?error=access_denied&state=st"},
      {registered, "http://[0:0::1]:7/%7Ecb?x=1", "http://[0:0::1]:7/%7Ecb?x=1&error=access_denied&state=st"},
      {old, "http://\xef\xbd\x8cocalhost/cb", std::nullopt},
      {old, "http:127.0.0.1/cb", std::nullopt},
      {old, "http://127.0.0.1\\cb", std::nullopt},
      {old, "http://127.0.0.1:/cb", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    Params p = valid();
    p[1].second = c.client;
    p[2].second = c.uri;
    // A denial reaches the final redirect in one request, without fetching a consent token first.
    p.emplace_back("consent", "denied");
    auto reply = authorize(p);
    EXPECT_EQ(reply.status, c.location ? 302u : 400u);
    // Compares optionals, so a refused URI must come with no Location header at all, not with an
    // empty one.
    EXPECT_EQ(reply.headers.get("location"), c.location);
  }
}

TEST_F(Authorize, FailingStatementsAnswer500) {
  // The token has to be fetched while both tables are still in place.
  auto page = authorize(valid());
  Params approve = valid();
  approve.emplace_back("consent", "granted");
  approve.emplace_back("consent_token", hidden_value(page.body, "consent_token"));
  struct Case {
    const char* table;
    const char* step;
  };
  // The renamed table decides how far the approval gets: without authorization_codes it passes the
  // consent check and fails on issuing, without oauth_clients it fails on loading the client.
  for (const Case& c : {Case{"authorization_codes", "issuing authorization code"}, Case{"oauth_clients", "loading client"}}) {
    exec(fmt::format("ALTER TABLE {0} RENAME TO hidden_{0}", c.table));
    // Cleared in each round so that the count below covers this request alone.
    sink_->clear();
    auto reply = authorize(approve);
    // The name is restored before anything is checked, so the next round starts from a complete
    // schema.
    exec(fmt::format("ALTER TABLE hidden_{0} RENAME TO {0}", c.table));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, "Internal Server Error");
    EXPECT_FALSE(reply.headers.get("location"));
    EXPECT_EQ(log_count(*sink_, c.step), 1u);
  }
}

}  // namespace
}  // namespace orvane::testing
