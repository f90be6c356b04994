/*
 * Checks which URLs parse accepts and what it makes of them, then origins and percent encoding. A
 * case either must fail, perhaps with a given message, or must yield a normalised scheme, host,
 * host kind, port and path. Hosts change form on the way: case is folded, non-ASCII names become
 * Punycode and short IPv4 spellings are expanded.
 */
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

TEST(UrlTest, OriginAndEncoding) {
  // 443 is the https default and drops out of the origin; 8080 is not the http default and stays.
  EXPECT_EQ(parse("https://a.example:443/x").value().origin(), "https://a.example");
  EXPECT_EQ(parse("http://a.example:8080/x").value().origin(), "http://a.example:8080");
  // ü is encoded byte by byte from its UTF-8 form, C3 BC, while ~ is unreserved and stays.
  EXPECT_EQ(percent_encode_component("a b/ü~"), "a%20b%2F%C3%BC~");
}

}  // namespace
}  // namespace orvane::url
