#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/http/framing.h"

namespace orvane::testing {
namespace {

web::http::Headers headers_of(const std::vector<web::http::Header>& lines) {
  web::http::Headers headers;
  for (const auto& [name, value] : lines) headers.add(name, value);
  return headers;
}

TEST(RequestHead, FramingHostAndTargetDecideBeforeTheBodyIsRead) {
  const std::string fitting(web::http::kTargetLimit, 'a');
  const std::string over(web::http::kTargetLimit + 1, 'a');
  struct Case {
    const char* name;
    unsigned version;
    std::string target;
    std::vector<web::http::Header> headers;
    unsigned status;  // 0: served
  } cases[] = {
      {"plain GET", 11, "/", {{"Host", "x"}}, 0},
      {"Content-Length body", 11, "/", {{"Host", "x"}, {"Content-Length", "3"}}, 0},
      {"chunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked"}}, 0},
      {"chunked in any case, with blanks", 11, "/", {{"Host", "x"}, {"transfer-encoding", " Chunked\t"}}, 0},
      {"chunked, identity", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked, identity"}}, 400},
      {"xchunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "xchunked"}}, 400},
      {"gzip", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "gzip"}}, 400},
      {"empty", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", ""}}, 400},
      {"only commas", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", " , "}}, 400},
      {"chunked twice", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "chunked, chunked"}}, 400},
      {"chunked then gzip, two fields", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "gzip"}}, 400},
      {"gzip then chunked, two fields", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}, 501},
      {"gzip, chunked", 11, "/", {{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}, 501},
      {"chunked beside Content-Length", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "chunked"}, {"Content-Length", "3"}}, 400},
      {"gzip beside Content-Length", 11, "/",
       {{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Content-Length", "3"}}, 400},
      {"chunked in HTTP/1.0", 10, "/", {{"Transfer-Encoding", "chunked"}}, 400},
      {"HTTP/1.1 without Host", 11, "/", {}, 400},
      {"HTTP/1.1 with two Host", 11, "/", {{"Host", "x"}, {"host", "y"}}, 400},
      {"HTTP/1.0 without Host", 10, "/", {}, 0},
      {"HTTP/1.0 with two Host", 10, "/", {{"Host", "x"}, {"Host", "x"}}, 400},
      {"empty Host", 11, "/", {{"Host", ""}}, 0},
      {"target at the limit", 11, fitting, {{"Host", "x"}}, 0},
      {"target over the limit", 11, over, {{"Host", "x"}}, 414},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = web::http::check_head(c.version, c.target, headers_of(c.headers));
    EXPECT_EQ(refused ? refused->status : 0u, c.status);
  }
}

TEST(RequestHead, AnOversizedHeadIs414WhileItsRequestLineNeverEnded) {
  EXPECT_EQ(web::http::oversized_head("GET /" + std::string(100, 'a')).status, 414u);
  EXPECT_EQ(web::http::oversized_head("GET / HTTP/1.1\r\nX-Big: aaaa").status, 431u);
}

}  // namespace
}  // namespace orvane::testing
