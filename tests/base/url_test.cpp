#include "base/url.h"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

TEST(UrlTest, ParsesHostsTheWayBrowsersDo) {
  struct Case {
    std::string in;
    bool ok;
    std::string scheme, host;
    HostKind kind;
    // Empty when the URL names no port or its scheme's default, as with http and 80.
    std::optional<std::uint16_t> port;
    std::string path;
    // Left empty, the case pins only the refusal and not its message.
    std::string error = "";
  } cases[] = {
      {"https://YT.Example.COM:8443/youtrack/?q=1#f", true, "https", "yt.example.com", HostKind::Domain, 8443,
       "/youtrack/"},
      {"HTTP://example.com:80", true, "http", "example.com", HostKind::Domain, std::nullopt, "/"},
      {"https://bücher.example/", true, "https", "xn--bcher-kva.example", HostKind::Domain, std::nullopt, "/"},
      {"http://192.168.0.1:8080/", true, "http", "192.168.0.1", HostKind::Ipv4, 8080, "/"},
      {"http://0x7f.1/", true, "http", "127.0.0.1", HostKind::Ipv4, std::nullopt, "/"},
      {"http://[::1]:3000/x", true, "http", "[::1]", HostKind::Ipv6, 3000, "/x"},
      {"https://user:pw@host.example/", true, "https", "host.example", HostKind::Domain, std::nullopt, "/"},
      {"localhost:8080", true, "localhost", "", HostKind::None, std::nullopt, "8080"},
      {"file:///tmp/x", true, "file", "", HostKind::None, std::nullopt, "/tmp/x"},
      {"youtrack.example.com", false, "", "", HostKind::None, std::nullopt, ""},
      {"https://", false, "", "", HostKind::None, std::nullopt, ""},
      {"http://host:99999/", false, "", "", HostKind::None, std::nullopt, ""},
      {"http://[::1/", false, "", "", HostKind::None, std::nullopt, ""},
      {"http://256.1.1.1/", false, "", "", HostKind::None, std::nullopt, ""},
      // A NUL must not cut the host short before it is checked.
      {"https://example.com%00.attacker.net/x", false, "", "", HostKind::None, std::nullopt, "", "invalid domain character"},
      {"http://localhost%00.evil.example/cb", false, "", "", HostKind::None, std::nullopt, "", "invalid domain character"},
      {std::string("http://a\0b.example/", 20), false, "", "", HostKind::None, std::nullopt, "", "invalid domain character"},
      {std::string("http://[::1\0x]/", 16), false, "", "", HostKind::None, std::nullopt, "", "invalid domain character"},
      {std::string("foo://ho\0st/", 13), false, "", "", HostKind::None, std::nullopt, "", "invalid domain character"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    ASSERT_EQ(r.has_value(), c.ok) << c.in;
    if (!c.ok) {
      if (!c.error.empty()) {
        EXPECT_EQ(r.error().message(), c.error) << c.in;
      }
      continue;
    }
    EXPECT_EQ(r->scheme, c.scheme) << c.in;
    EXPECT_EQ(r->host, c.host) << c.in;
    EXPECT_EQ(r->host_kind, c.kind) << c.in;
    EXPECT_EQ(r->port, c.port) << c.in;
    EXPECT_EQ(r->path, c.path) << c.in;
  }
}

// A base URL for HTTP requests: what the parser refuses keeps its reason;
// past it, only http and https, and nothing in the authority (from the
// scheme's ":" to the first "/", "?" or "#") that another reader splits
// elsewhere.
TEST(UrlTest, HttpBaseUrls) {
  struct Case {
    std::string in;
    std::string error;  // empty: accepted
    std::string host = "";
  } cases[] = {
      {"https://yt.example.com/youtrack", "", "yt.example.com"},
      {"http://u:s3cr3tpw@127.0.0.1:8080/", "", "127.0.0.1"},
      {"HTTPS://YT.Example/", "", "yt.example"},
      {"https://yt.example/a\\b@c", "", "yt.example"},  // past the authority a backslash is path
      {"https://yt.example/?q=a@b@c#x@y", "", "yt.example"},
      {"http://[::1]:3000/", "", "[::1]"},
      {"ftp://u:s3cr3tpw@host/", "scheme ftp is not http or https"},
      {"localhost:8080", "scheme localhost is not http or https"},
      {"file:///tmp/x", "scheme file is not http or https"},
      {"wss://yt.example/", "scheme wss is not http or https"},
      {"yt.example", "relative URL without a base"},
      {"https://example.com%00.attacker.net/", "invalid domain character"},
      {"http://evil.invalid\\@127.0.0.1:9/", "backslash in the authority"},
      {"http://a\\b/", "backslash in the authority"},
      {"http:\\\\evil.invalid\\@127.0.0.1/", "backslash in the authority"},
      {"http:/\\evil.invalid/", "backslash in the authority"},
      {"http://a@b@127.0.0.1/", "more than one \"@\" in the authority"},
      {"http://evil.invalid\t@127.0.0.1/", "blank or control character in the authority"},
      {"http://evil.inv\nalid/", "blank or control character in the authority"},
      {"http:\t//yt.example/", "blank or control character in the authority"},
      {"http://a b@127.0.0.1/", "blank or control character in the authority"},
      {"https://yt.example  ", "blank or control character in the authority"},
      {"http://u\x7f@yt.example/", "blank or control character in the authority"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = parse_http_base(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->host, c.host);
    } else {
      ASSERT_FALSE(r) << r->host;
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

// The user information goes, whichever reader would take it for that (the
// last "@" before a query or fragment that follows an "@"); the rest stays
// as written.
TEST(UrlTest, RedactsUserInformation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"http://u:s3cr3tpw@127.0.0.1:1/api/issues?q=a@b", "http://***@127.0.0.1:1/api/issues?q=a@b"},
      {"https://token@yt.example", "https://***@yt.example"},
      {"https://:pw@yt.example/", "https://***@yt.example/"},
      {"ftp://u:s3cr3tpw@host/", "ftp://***@host/"},
      {"http://a@b@c/x", "http://***@c/x"},                       // ours takes the last "@"
      {"http://evil.invalid\\@127.0.0.1:9/", "http://***@127.0.0.1:9/"},  // the HTTP client reads past a backslash
      {"http://u\\x:pw@h/", "http://***@h/"},
      {"http:u:pw@h", "http:***@h"},
      {"http:\\\\u:pw@h/", "http:\\\\***@h/"},
      {"  http://u:pw@h/", "  http://***@h/"},
      // A password may hold "/", "?" or "#" as typed: a reader could take
      // all before the "@" for user information, so all of it goes.
      {"http://u:pa?s3cr3tpw@h/", "http://***@h/"},
      {"http://u:pa#s3cr3tpw@h:1/x", "http://***@h:1/x"},
      {"http://u:pa/s3cr3tpw@h/api?q=a@b", "http://***@h/api?q=a@b"},
      {"http://u:p@s/s3cr3tpw@h/", "http://***@h/"},
      {"http://u:p?a@s3cr3tpw@h/", "http://***@h/"},
      {"http:u:pa?s3cr3tpw@h", "http:***@h"},
      {"http://h/users/me@x", "http://***@x"},
      {"http://h?u:pw@x", "http://***@x"},
      {"http://h#u:pw@x", "http://***@x"},
      {"http://h/api?q=a@b", "http://***@b"},
      {"http://h/api?q=a", "http://h/api?q=a"},
      {"https://yt.example/", "https://yt.example/"},
      {"no scheme here", "no scheme here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_userinfo(c.in), c.out) << c.in;
}

// RFC 3986's absolute-URI with an authority: scheme "://" [userinfo "@"]
// host [":" port] path-abempty ["?" query]. An absolute-URI has no fragment
// (/register refuses one before asking, with its own reason); an IP literal
// must be an IPv6 address that can be connected to.
TEST(UrlTest, AbsoluteUrisWithAHost) {
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      // Schemes: a letter, then letters, digits, "+", "-", ".", in either case.
      {"https://claude.ai/api/mcp/auth_callback", true},
      {"HTTP://LOCALHOST/cb", true},
      {"a1+b-c.d://host", true},
      {"1http://host/", false},
      {"ht_tp://host/", false},
      {"://host/", false},
      {"//host/cb", false},
      {"host/cb", false},
      {"", false},
      // The authority: "//" after the ":", a host that is not empty.
      {"http:127.0.0.1/cb", false},
      {"http:/127.0.0.1/cb", false},
      {"http:", false},
      {"http://", false},
      {"http:///cb", false},
      {"http://?x", false},
      {"http://:80/cb", false},
      {"http://u@/cb", false},
      // User information: unreserved, sub-delims, escapes and ":"; one "@".
      {"http://user:pw@localhost/cb", true},
      {"http://:pw@localhost/cb", true},
      {"http://@localhost/cb", true},
      {"http://u%40x!$&'()*+,;=@localhost/cb", true},
      {"http://a@b@localhost/cb", false},
      {"http://u/x@localhost/cb", true},  // "/" ends the authority: "u" is the host, the rest path
      {"http://u[x@localhost/cb", false},
      // Registered names: unreserved, sub-delims and escapes.
      {"http://h~o-s_t.e!x$&'()*+,;=/", true},
      {"http://%6Cocalhost/cb", true},
      {"http://ho%st/", false},
      {"http://ho[st/", false},
      {"http://ho\\st/", false},
      {"http://localhost\\cb", false},
      {"http://\xef\xbd\x8cocalhost/cb", false},  // a full-width letter
      // IP literals.
      {"http://[::1]:3000/cb", true},
      {"http://[2001:DB8::1]/", true},
      {"http://[::ffff:127.0.0.1]/cb", true},
      {"http://::1/", false},
      {"http://[]/", false},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"http://[1]/", false},
      {"http://[:::]/", false},
      {"http://[1:2:3:4:5:6:7:8:9]/", false},
      {"http://[::1.2.3]/", false},
      {"http://[fe80::1%25eth0]/", false},
      {"http://[v7.future]/", false},
      // Ports: digits, none or some, but not an empty one after its ":".
      {"http://127.0.0.1:8080/cb", true},
      {"http://host:0", true},
      {"http://host:99999/", true},  // RFC 3986 sets no range
      {"http://host:/cb", false},
      {"http://host:", false},
      {"http://[::1]:/cb", false},
      {"http://host:8a/", false},
      {"http://host:80:90/", false},
      // Paths and queries: pchar, "/" and, in a query, "?".
      {"http://host", true},
      {"http://host?x=1", true},
      {"http://host/a:b@c/d;e=f/%7Eu/", true},
      {"http://host//x", true},
      {"http://host/p?q=a/b?c:d@e&f=%20", true},
      {"http://host/a|b", false},
      {"http://host/<x>", false},
      {"http://host/\"x\"", false},
      {"http://host/{x}", false},
      {"http://host/[x]", false},
      {"http://host/?q=^", false},
      {"http://host/?q=`", false},
      {"http://host/%zz", false},
      {"http://host/%4", false},
      {"http://host/?%", false},
      {"http://host/\xc3\xa9", false},
      // Fragments.
      {"http://host/cb#frag", false},
      {"http://host/cb#", false},
      {"http://host#frag", false},
      {"http://host?q#frag", false},
      // Blanks and control bytes, anywhere.
      {" http://host/cb", false},
      {"http://host/cb ", false},
      {"http://host/c b", false},
      {"http://host/c\tb", false},
      {"http://host/cb\r\nSet-Cookie: a=b", false},
      {"http://ho\x7fst/", false},
      {std::string("http://host/c\0b", 15), false},
      {std::string("http://a\0b/", 11), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_absolute_uri_with_host(c.in), c.ok) << c.in;
}

TEST(UrlTest, OriginAndEncoding) {
  // 443 is the https default and drops out of the origin; 8080 is not the http default and stays.
  EXPECT_EQ(parse("https://a.example:443/x").value().origin(), "https://a.example");
  EXPECT_EQ(parse("http://a.example:8080/x").value().origin(), "http://a.example:8080");
  // ü is encoded byte by byte from its UTF-8 form, C3 BC, while ~ is unreserved and stays.
  EXPECT_EQ(percent_encode_component("a b/ü~"), "a%20b%2F%C3%BC~");
}

}  // namespace
}  // namespace orvane::url
