#include "client/base_url.h"

#include <gtest/gtest.h>

#include <string>

#include "base/url.h"
#include "client/redirect.h"

namespace orvane::client {
namespace {

// The shapes where our reader and curl's part: what curl refuses, or reads
// as another host, is refused with the reason; what both read alike stays.
TEST(BaseUrlTest, TakesOnlyWhatCurlReadsAlike) {
  struct Case {
    std::string in;
    std::string error;  // empty: accepted
    std::string host = "";
  } cases[] = {
      {"https://yt.example.com/youtrack", "", "yt.example.com"},
      {"http://u:s3cr3tpw@127.0.0.1:8080/", "", "127.0.0.1"},
      {"HTTPS://YT.Example/", "", "yt.example"},
      {"http://127.1/", "", "127.0.0.1"},
      {"http://0x7f.1/", "", "127.0.0.1"},
      {"http://[0:0::1]:3000/", "", "[::1]"},
      {"http://b\xc3\xbc" "cher.example/", "", "xn--bcher-kva.example"},
      {"http://B\xc3\x9c" "CHER.example/", "", "xn--bcher-kva.example"},
      {" http://yt.example/", "the HTTP client refuses it: "},
      {"http://a\"b/", "the HTTP client refuses it: "},
      {"http://a{b}/", "the HTTP client refuses it: "},
      {"http:yt.example/", "the HTTP client refuses it: "},
      {"http://127.0.0.1./", "the HTTP client reads the host as 127.0.0.1., not 127.0.0.1"},
      {"http://0x7f.0.0.1./", "the HTTP client reads the host as 0x7f.0.0.1., not 127.0.0.1"},
      {"http://127.0.0.0x/", "the HTTP client reads the host as 127.0.0.0x, not 127.0.0.0"},
      {"http://0x/", "the HTTP client reads the host as 0x, not 0.0.0.0"},
      {"http://t\xce\x9a/", "", "xn--t-imb"},  // read as UTF-8 by curl too, whatever the locale was
      {"http://a..b\xc3\xbc/", "", "a..xn--b-eha"},  // empty labels kept alike by both
      {"ftp://u:s3cr3tpw@host/", "scheme ftp is not http or https"},
      // Every request's path is appended to the base URL.
      {"http://127.0.0.1:8080/#x", "a base URL cannot hold a fragment (the part from \"#\")"},
      {"http://127.0.0.1/youtrack#", "a base URL cannot hold a fragment (the part from \"#\")"},
      {"http://127.0.0.1:8080/?x", "a base URL cannot hold a query (the part from \"?\")"},
      {"https://yt.example?", "a base URL cannot hold a query (the part from \"?\")"},
      {std::string("http://yt.example/\0x", 20), "the URL holds a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto r = read_base_url(c.in);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(r->host, c.host);
    } else {
      ASSERT_FALSE(r) << r->host;
      EXPECT_TRUE(r.error().to_string().starts_with(c.error)) << r.error().to_string();
    }
  }
}

}  // namespace
}  // namespace orvane::client
