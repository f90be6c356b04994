/*
 * Checks the rules for following a redirect, with no network involved. decide_redirect takes the
 * origin of the client's base URL and one reply, and answers with one of three outcomes: keep the
 * reply as it is, follow to a URL, or refuse with a reason. sends_token is then checked alone, as
 * it decides which URLs the token may go to.
 */
#include "client/redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::client {
namespace {

using namespace std::string_literals;

TEST(RedirectRules, DecideEachHop) {
  // An origin is scheme, host and port; the /youtrack path plays no part in it, so /f on the same
  // host still gets the token.
  const auto base = origin_of("https://yt.example.com/youtrack");
  ASSERT_TRUE(base);
  // Relative locations are resolved against this URL: "8?sign=b" replaces both the last segment,
  // 7, and its query.
  const std::string here = "https://yt.example.com/youtrack/api/files/7?sign=a";
  // One value for each alternative a RedirectDecision is expected to hold.
  enum class Kind { Keep, Follow, Refuse };
  struct Case {
    const char* name;
    std::string url;
    // Empty when the reply has no Location header. It is a std::string because one row holds a
    // NUL: the s suffix keeps the five characters of that literal, where a plain C string would
    // end after "/f".
    std::optional<std::string> location;
    long status = 302;
    const char* method = "GET";
    // Redirects followed before this reply: with 9 the tenth is still followed, with 10 the next
    // is refused.
    int followed = 0;
    Kind kind = Kind::Follow;
    std::string next{};  // the URL followed, or the reason refused
    // Judged by the target against the base URL, not against the hop before: a redirect from the
    // other host back to the base gets the token again.
    bool token = false;
    // Whether the next request becomes a GET. A 303 turns POST and DELETE into one and a 302 turns
    // a POST, while a 307 keeps the POST and a 301 keeps the DELETE.
    bool as_get = false;
  } cases[] = {
      {"absolute path", here, "/youtrack/api/files/8", 302, "GET", 0, Kind::Follow,
       "https://yt.example.com/youtrack/api/files/8", true},
      {"relative path", here, "8?sign=b", 301, "GET", 0, Kind::Follow,
       "https://yt.example.com/youtrack/api/files/8?sign=b", true},
      {"scheme-relative elsewhere", here, "//cdn.example.com/f", 307, "GET", 0, Kind::Follow,
       "https://cdn.example.com/f", false},
      {"another host", here, "https://cdn.example.com/f", 308, "GET", 0, Kind::Follow, "https://cdn.example.com/f",
       false},
      {"another port", here, "https://yt.example.com:8443/f", 302, "GET", 0, Kind::Follow,
       "https://yt.example.com:8443/f", false},
      {"the default port written out", here, "https://YT.example.com:443/f", 302, "GET", 0, Kind::Follow,
       "https://YT.example.com:443/f", true},
      {"back to the origin after leaving it", "https://cdn.example.com/f", "https://yt.example.com/youtrack/g", 302,
       "GET", 3, Kind::Follow, "https://yt.example.com/youtrack/g", true},
      {"https down to http", here, "http://yt.example.com/youtrack/f", 302, "GET", 0, Kind::Refuse,
       "refusing redirect from https to http: http://yt.example.com/youtrack/f"},
      {"http up to https", "http://cdn.example.com/f", "https://cdn.example.com/g", 302, "GET", 0, Kind::Follow,
       "https://cdn.example.com/g", false},
      {"http to http", "http://cdn.example.com/f", "/g", 302, "GET", 0, Kind::Follow, "http://cdn.example.com/g",
       false},
      {"file", here, "file:///etc/passwd", 302, "GET", 0, Kind::Refuse, "refusing redirect to file:///etc/passwd"},
      {"ftp", here, "ftp://files.example.com/x", 301, "GET", 0, Kind::Refuse,
       "refusing redirect to ftp://files.example.com/x"},
      {"an unknown scheme", here, "javascript:alert(1)", 302, "GET", 0, Kind::Refuse,
       "refusing redirect to javascript:alert(1)"},
      {"a NUL", here, "/f\0/g"s, 302, "GET", 0, Kind::Refuse, "the URL holds a NUL character"},
      {"the tenth hop", here, "/f", 302, "GET", 9, Kind::Follow, "https://yt.example.com/f", true},
      {"past the hop limit", here, "/f", 302, "GET", 10, Kind::Refuse, "more than 10 redirects"},
      {"303 after a POST", here, "/f", 303, "POST", 0, Kind::Follow, "https://yt.example.com/f", true, true},
      {"302 after a POST", here, "/f", 302, "POST", 0, Kind::Follow, "https://yt.example.com/f", true, true},
      {"307 keeps the POST", here, "/f", 307, "POST", 0, Kind::Follow, "https://yt.example.com/f", true, false},
      {"301 keeps the DELETE", here, "/f", 301, "DELETE", 0, Kind::Follow, "https://yt.example.com/f", true, false},
      {"303 after a DELETE", here, "/f", 303, "DELETE", 0, Kind::Follow, "https://yt.example.com/f", true, true},
      {"a 3xx without Location", here, std::nullopt, 302, "GET", 0, Kind::Keep},
      {"304 is not a redirect", here, "/f", 304, "GET", 0, Kind::Keep},
      {"a Location on a 201", here, "/f", 201, "POST", 0, Kind::Keep},
      {"a Location past the hop limit on a 200", here, "/f", 200, "GET", 10, Kind::Keep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A view into the case's own string, which outlives the call; it stays empty when the case has
    // no Location.
    std::optional<std::string_view> location;
    if (c.location) location = *c.location;
    const RedirectDecision decision = decide_redirect(base, HopReply{c.url, c.method, c.status, location, c.followed});
    switch (c.kind) {
      // A 304, a 201 and a 200 are kept even with a Location. The 200 row has 10 hops behind it,
      // so the limit must not be applied to a reply that is no redirect.
      case Kind::Keep:
        EXPECT_TRUE(std::holds_alternative<KeepReply>(decision));
        break;
      case Kind::Refuse: {
        // get_if gives null for another outcome, so it is asserted before the reason is read.
        const auto* refused = std::get_if<RefuseRedirect>(&decision);
        ASSERT_NE(refused, nullptr);
        // For a refused case `next` holds the whole reason, which for a refused scheme includes
        // the target URL.
        EXPECT_EQ(refused->reason, c.next);
        break;
      }
      case Kind::Follow: {
        const auto* follow = std::get_if<FollowRedirect>(&decision);
        ASSERT_NE(follow, nullptr) << std::get_if<RefuseRedirect>(&decision)->reason;
        EXPECT_EQ(follow->url, c.next);
        EXPECT_EQ(follow->send_token, c.token);
        EXPECT_EQ(follow->as_get, c.as_get);
        break;
      }
    }
  }
}

TEST(RedirectRules, TheTokenGoesOnlyToTheBaseUrlsOrigin) {
  // Upper case on purpose: the host is compared without regard to case, on either side.
  const auto base = origin_of("https://YT.example.com/youtrack");
  // Port 443 written out equals https without a port, while http or port 8443 makes another
  // origin. The host has to match as a whole: one that merely begins with yt.example.com gets no
  // token, and neither does text that is no URL.
  struct Case {
    const char* url;
    bool token;
  } cases[] = {
      {"https://yt.example.com/youtrack/api/x", true},
      {"HTTPS://yt.EXAMPLE.com:443/other", true},
      {"http://yt.example.com/youtrack/api/x", false},
      {"https://yt.example.com:8443/youtrack", false},
      {"https://yt.example.com.evil.example/youtrack", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sends_token(base, c.url), c.token) << c.url;
  // With no base origin to compare with, the token stays back even for a plain https URL.
  EXPECT_FALSE(sends_token(std::nullopt, "https://yt.example.com/youtrack"));
}

}  // namespace
}  // namespace orvane::client
