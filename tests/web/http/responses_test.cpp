/*
 * Pins the exact text the web answers are built from: the session cookie as read from a request,
 * the redirects that set or clear it, query strings added to a target, and the check of local
 * paths. Expected values are spelled out in full, so a change of a single byte shows.
 */
#include "web/http/responses.h"

#include <gtest/gtest.h>

namespace orvane::web::oauth {
namespace {

// Each string becomes a Cookie header of its own, which lets a case send several.
http::Headers cookies(std::vector<std::string> values) {
  http::Headers headers;
  for (auto& v : values) headers.add("Cookie", std::move(v));
  return headers;
}

// Pieces are split at semicolons, trimmed of spaces and tabs, and cut at their first equals sign,
// so "a=b=c" survives as a value. An empty value differs from no cookie, and names are
// case-sensitive. One non-ASCII byte spoils the whole header, even when it sits in another cookie.
TEST(CookieValue, ReadsTheFirstMatchingPieceOfTheFirstHeader) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<std::string> expected;
  } cases[] = {
      {{"theme=dark;  orvane_web_session  =  abc.def ; orvane_web_session=second"}, "abc.def"},
      {{"orvane_web_session=a=b=c"}, "a=b=c"},
      {{"orvane_web_session="}, ""},
      {{"orvane_web_session"}, std::nullopt},
      {{"Orvane_web_session=x"}, std::nullopt},
      {{"orvane_web_session=x; note=caf\xc3\xa9"}, std::nullopt},
      {{"theme=dark", "orvane_web_session=x"}, std::nullopt},
      {{"a=1;\torvane_web_session=tab"}, "tab"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Calling front() on an empty vector is undefined, hence the separate label.
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.front());
    EXPECT_EQ(cookie_value(cookies(c.headers), kSessionCookie), c.expected);
  }
}

TEST(Redirects, SetOrClearTheSessionCookie) {
  auto set = redirect_with_cookie("/account", std::string("tok.sig"));
  EXPECT_EQ(set.status, 302u);
  EXPECT_EQ(set.body, "");
  EXPECT_EQ(set.headers.get("location"), "/account");
  ASSERT_EQ(set.headers.count("set-cookie"), 1u);
  // Max-Age is in seconds: 14 days of 86400 make 1209600.
  EXPECT_EQ(set.headers.get("set-cookie"), "orvane_web_session=tok.sig; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=1209600");

  auto plain = redirect_with_cookie("https://client.example/cb?code=1", std::nullopt);
  EXPECT_EQ(plain.headers.count("set-cookie"), 0u);
  EXPECT_EQ(plain.headers.items().size(), 1u);

  // A token that could split the header is left out rather than sent.
  EXPECT_EQ(redirect_with_cookie("/", std::string("a\r\nSet-Cookie: evil=1")).headers.count("set-cookie"), 0u);

  auto cleared = redirect_clearing_cookie("/login");
  EXPECT_EQ(cleared.status, 302u);
  EXPECT_EQ(cleared.body, "");
  EXPECT_EQ(cleared.headers.get("location"), "/login");
  // A browser replaces a cookie only when name and path match, so clearing repeats Path=/ and
  // expires it at once.
  EXPECT_EQ(cleared.headers.get("set-cookie"),
            "orvane_web_session=; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 "
            "00:00:00 GMT");
}

// Absolute targets get form encoding, where "s t~*" becomes "s+t%7E*"; local paths get percent
// encoding, where "a b~*" becomes "a%20b~%2A". Absent parameters are skipped, a query already
// begun is continued, and additions go before the fragment.
TEST(QueryHelpers, EncodeAndAppend) {
  EXPECT_EQ(urlencode("a b*~-._\xc3\xa9/"), "a%20b%2A~-._%C3%A9%2F");
  EXPECT_EQ(urlencode(""), "");
  struct Case {
    std::string base;
    std::vector<QueryParam> params;
    std::string expected;
  } cases[] = {
      {"http://127.0.0.1:33418/callback", {std::pair{"code", "abc"}, std::nullopt}, "http://127.0.0.1:33418/callback?code=abc"},
      {"https://client.example/cb?x=1#frag",
       {std::pair{"error", "access_denied"}, std::pair{"state", "s t~*"}},
       "https://client.example/cb?x=1&error=access_denied&state=s+t%7E*#frag"},
      // The registered text as it is, never the parser's normalised form.
      {"HTTPS://Client.Example:443", {std::pair{"a", "b"}}, "HTTPS://Client.Example:443?a=b"},
      {"http://127.1:33418/cb", {std::pair{"code", "c"}}, "http://127.1:33418/cb?code=c"},
      {"http://[0:0::1]/%7Ecb", {std::pair{"code", "c"}}, "http://[0:0::1]/%7Ecb?code=c"},
      {"https://client.example/cb?", {std::pair{"a", "b"}}, "https://client.example/cb?a=b"},
      {"/login", {std::pair{"next", "a b~*"}}, "/login?next=a%20b~%2A"},
      {"/authorize?client_id=x", {std::nullopt, std::pair{"e", "1"}}, "/authorize?client_id=x&e=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(append_query(c.base, c.params), c.expected);
  }
}

// A browser reads a leading double slash as a host, so one slash must start the path. A raw URL in
// the query is refused too, while an encoded slash passes.
TEST(QueryHelpers, SafeLocalPaths) {
  struct Case {
    std::string text;
    bool safe;
  } cases[] = {
      {"/", true},
      {"/authorize?client_id=a&redirect_uri=%2F", true},
      {"", false},
      {"account", false},
      {"//evil.example/x", false},
      {"https://evil.example", false},
      {"/go?to=https://evil.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_local_path(c.text), c.safe) << c.text;
}

}  // namespace
}  // namespace orvane::web::oauth
