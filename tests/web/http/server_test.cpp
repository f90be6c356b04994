#include <errno.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "support/eventually.h"
#include "support/sanitizers.h"
#include "web/crypto.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/http/framing.h"
#include "web/http/http_fixture.h"
#include "web/http/middleware.h"
#include "web/http/oauth/register.h"
#include "web/http/reading.h"
#include "web/http/server.h"

namespace orvane::testing {
namespace {

using web::http::Request;
using web::http::text_response;

using Routing = HttpServiceTest;

TEST_F(Routing, RoutesFallbacksAndCors) {
  struct Case {
    std::string raw;
    unsigned status;
    std::string body;
    std::string allow;  // expected Allow header, "" for none
  } cases[] = {
      {request("GET", "/healthz"), 200, "ok", ""},
      {request("GET", "/healthz?probe=1"), 200, "ok", ""},
      {request("GET", "/healthz/"), 404, "", ""},
      {request("GET", "/nowhere"), 404, "", ""},
      {request("POST", "/healthz"), 405, "", "GET"},
      // Preflights never reach the bearer check.
      {request("OPTIONS", "/mcp", {"Origin: https://app.example", "Access-Control-Request-Method: POST"}), 200, "", ""},
      {request("OPTIONS", "/nowhere"), 200, "", ""},
      {request("GET", "/mcp"), 401, "Unauthorized", ""},
      {request("GET", "/mcp/sessions/1"), 401, "Unauthorized", ""},
      {request("GET", "/mcpx"), 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto reply = send(c.raw);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.header("allow"), c.allow);
    EXPECT_EQ(reply.header("access-control-allow-origin"), "*");
  }
  auto health = send(request("GET", "/healthz"));
  EXPECT_EQ(health.header("content-type"), "text/plain; charset=utf-8");
  auto preflight = send(request("OPTIONS", "/token"));
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "GET,POST,OPTIONS");
  EXPECT_EQ(preflight.header("access-control-allow-headers"), "authorization,content-type");
  EXPECT_EQ(preflight.count("access-control-allow-credentials"), 0u);
  EXPECT_EQ(preflight.count("access-control-max-age"), 0u);
}

// The refusal names the bound, declared or found while reading.
constexpr const char* kOverFourMebibytes =
    "Content Too Large: the request body is larger than the service reads of one request here (at most 4 MiB, "
    "4194304 bytes); send a smaller one";

TEST_F(Routing, BodyLimitIsFourMebibytes) {
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, std::to_string(r.body.size())); });
  start("https://mcp.example.com");
  struct Case {
    std::size_t size;
    std::vector<std::string> headers;
    unsigned status;
  } cases[] = {
      {web::http::kBodyLimit, {}, 200},
      {web::http::kBodyLimit + 1, {}, 413},
      {0, {}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto reply = send(request("POST", "/echo", c.headers, std::string(c.size, 'a')));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, std::to_string(c.size));
    } else {
      EXPECT_EQ(reply.body, kOverFourMebibytes);
    }
  }
  // A chunked body is cut at the same limit.
  std::string chunk(1 << 20, 'b');
  std::string raw = "POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  for (int i = 0; i < 5; ++i) raw += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
  raw += "0\r\n\r\n";
  auto chunked = send(raw);
  EXPECT_EQ(chunked.status, 413u);
  EXPECT_EQ(chunked.body, kOverFourMebibytes);
}

// The head of a POST to `path` declaring `length` bytes of body, or a chunked
// one (length 0), with `extra` header lines.
std::string post_head(const std::string& path, std::size_t length, const std::string& extra = "") {
  const std::string framing =
      length > 0 ? fmt::format("Content-Length: {}\r\n", length) : std::string("Transfer-Encoding: chunked\r\n");
  return fmt::format("POST {} HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n{}{}\r\n", path, framing, extra);
}

// `bytes` of body as sent in a POST of post_head: as they are, or as one chunk.
std::string body_piece(std::size_t length, std::size_t bytes, char fill) {
  const std::string data(bytes, fill);
  return length > 0 ? data : fmt::format("{:x}\r\n{}\r\n", bytes, data);
}

// Heads that declare a body hold only what of it arrived: 40 of 4 MiB each,
// sending none or one byte (once the bodies being received counted what
// heads declared, 32 took all 128 MiB; once a declared length was counted
// whole from its first byte, 32 sending a byte did), and a small form and a
// whole 4 MiB body are still answered as usual.
TEST_F(Routing, HeadsThatSendLittleOfTheirBodyHoldOnlyThat) {
  start("https://mcp.example.com");
  ASSERT_EQ(web::http::ServerOptions{}.admission.reading_bytes, 32 * web::http::kBodyLimit);
  constexpr std::size_t kHeld = 40;
  struct Case {
    const char* name;
    std::string sent;
    std::size_t counted;  // by the ledger, all held together
  } cases[] = {
      // The 100 Continue shows that the server read the head and waits for the body.
      {"nothing", post_head("/login", web::http::kBodyLimit, "Expect: 100-continue\r\n"), 0},
      {"one byte", post_head("/login", web::http::kBodyLimit) + "a", kHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (std::size_t i = 0; i < kHeld; ++i) {
      held.push_back(std::make_unique<RawConnection>(server_->port()));
      held.back()->send(c.sent);
    }
    if (c.counted == 0) {
      for (auto& connection : held) ASSERT_TRUE(connection->read_until("100 Continue"));
    }
    EXPECT_TRUE(eventually([&] { return server_->receiving_bytes() == c.counted; })) << server_->receiving_bytes();
    const std::string form = "email=nobody%40example.com&password=wrong-password";
    auto reply = send(request("POST", "/login", {"Content-Type: application/x-www-form-urlencoded"}, form));
    EXPECT_EQ(reply.status, 401u) << reply.body;
    // A whole 4 MiB body is read too (and answered as /healthz answers a POST).
    EXPECT_EQ(send(request("POST", "/healthz", {}, std::string(web::http::kBodyLimit, 'x'))).status, 405u);
    EXPECT_EQ(server_->receiving_bytes(), c.counted);
    held.clear();
    ASSERT_TRUE(eventually([&] { return server_->receiving_bytes() == 0; })) << server_->receiving_bytes();
  }
}

// Held bodies count the memory they were handed, however little of them
// came, though the whole bodies before them left warm mappings to hand out:
// a body of one byte declaring 4 MiB takes its first step, one byte; one
// held at 130 KiB, declared or chunked, the 256 KiB it grew to. Meanwhile
// /healthz is answered.
TEST_F(Routing, HeldBodiesCountTheMemoryTheyHold) {
  start("https://mcp.example.com");
  constexpr std::size_t kKiB = 1024;
  struct Case {
    const char* name;
    std::size_t declared;  // 0: chunked
    std::size_t sent;
    std::size_t counted;
  } cases[] = {
      {"one byte of 4 MiB", web::http::kBodyLimit, 1, 1},
      {"130 KiB of 4 MiB", web::http::kBodyLimit, 130 * kKiB, 256 * kKiB},
      {"130 KiB chunked", 0, 130 * kKiB, 256 * kKiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 8; ++i)
        ASSERT_EQ(send(request("POST", "/healthz", {}, std::string(web::http::kBodyLimit, 'x'))).status, 405u);
      for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<RawConnection>(server_->port()));
        held.back()->send(post_head("/healthz", c.declared) + body_piece(c.declared, c.sent, 'a'));
      }
      const std::size_t expected = held.size() * c.counted;
      ASSERT_TRUE(eventually([&] { return server_->receiving_bytes() == expected; })) << server_->receiving_bytes();
      EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
    }
    held.clear();
    ASSERT_TRUE(eventually([&] { return server_->receiving_bytes() == 0; })) << server_->receiving_bytes();
  }
}

// A connection holds its read buffer only while it reads a request: with
// room for one buffer and what its head builds, a second connection reading
// at once is refused with the bound's sentence, and one waiting idle for its
// next request holds none.
TEST_F(Routing, OnlyAConnectionReadingARequestHoldsAReadBuffer) {
  const std::string head = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n";
  // Room for one first buffer and a small head.
  options_.admission.read_buffers = web::http::kReadBufferStart + web::http::head_cost(1024, 2);
  start("https://mcp.example.com");
  RawConnection reading(server_->port());
  reading.send(head);
  ASSERT_TRUE(eventually([&] {
    return server_->read_buffer_bytes() == web::http::kReadBufferStart + web::http::head_cost(head.size(), 2);
  }));
  auto refused = send(request("GET", "/healthz"));
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.body, web::http::admission::refusal_text({web::http::admission::Bound::read_buffers,
                                                              web::http::admission::Side::service, 0}));
  reading.send("\r\n");
  ASSERT_TRUE(reading.read_until("\r\n\r\nok"));
  // Kept alive and idle: it holds no buffer, and another request is read.
  ASSERT_TRUE(eventually([&] { return server_->read_buffer_bytes() == 0; }));
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
  reading.send(request("GET", "/healthz"));
  ASSERT_TRUE(reading.read_to_end());
  EXPECT_TRUE(reading.received().ends_with("\r\n\r\nok")) << reading.received();
}

// A preflight is answered from its head: a declared body of 4 MiB is never
// read (none of it is sent), and the connection then closes.
TEST_F(Routing, APreflightIsAnsweredFromItsHead) {
  start("https://mcp.example.com");
  for (const char* target : {"/mcp", "/token"}) {
    SCOPED_TRACE(target);
    RawConnection preflight(server_->port());
    preflight.send(fmt::format("OPTIONS {} HTTP/1.1\r\nHost: localhost\r\nOrigin: https://app.example\r\n"
                               "Access-Control-Request-Method: POST\r\nContent-Length: {}\r\n\r\n",
                               target, web::http::kBodyLimit));
    ASSERT_TRUE(preflight.read_to_end(std::chrono::seconds(10))) << preflight.received();
    EXPECT_TRUE(preflight.received().starts_with("HTTP/1.1 200 OK\r\n")) << preflight.received();
    EXPECT_NE(preflight.received().find("access-control-allow-methods: GET,POST,OPTIONS\r\n"), std::string::npos);
    EXPECT_NE(preflight.received().find("Connection: close\r\n"), std::string::npos) << preflight.received();
  }
  EXPECT_EQ(server_->receiving_bytes(), 0u);
}

// The bytes of address space the process has mapped.
[[maybe_unused]] std::size_t address_space() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A body whose memory cannot be mapped is answered 503 with the sentence of
// the bodies' bound, and logged, rather than the connection dropped. The
// address space is cut in a child process, so the mapping fails for real.
TEST_F(Routing, ABodyWhoseMemoryCannotBeMappedIsAnswered503) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own mappings need the address space this test takes away";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto sink = std::make_shared<log::MemorySink>();
        log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=warn"), log::Format::Json, sink);
        constexpr std::size_t kMiB = 1024 * 1024;
        options_.body_limit = 16 * kMiB;
        start("https://mcp.example.com");
        // A small body first, so that the connection's buffers and the heap are in place.
        send(request("POST", "/healthz", {}, "x"));
        RawConnection client(server_->port());
        client.send(post_head("/healthz", 16 * kMiB));
        // Made before the cut. A body doubles as it arrives: 8 MiB of it
        // fit, the step to 16 MiB cannot be mapped, and 4 MiB stay for the
        // rest of the server's work: the drain's sink, and the 8 MiB kept
        // for the next body at worst leave 3 MiB. Cut closer, any small
        // allocation after the refusal could fail (a timer's handler, say).
        const std::string most(12 * kMiB, 'a');
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = address_space() + 12 * kMiB;
        ::setrlimit(RLIMIT_AS, &limit);
        client.send(most);
        const bool answered = client.read_to_end(std::chrono::seconds(10));
        const std::string text = web::http::admission::refusal_text(
            {web::http::admission::Bound::reading_bytes, web::http::admission::Side::service, 0});
        bool logged = false;
        for (const auto& line : sink->lines())
          logged = logged || (line.find("\"WARN\"") != std::string::npos && line.find("could not be mapped") != std::string::npos);
        const bool ok = answered && client.received().starts_with("HTTP/1.1 503") && client.received().ends_with(text);
        std::fprintf(stderr, "%s %s\n", ok ? "answered" : client.received().c_str(), logged ? "logged" : "unlogged");
        std::fflush(stderr);
        std::_Exit(ok && logged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "answered logged");
#endif
}

// A body is counted as the memory it holds, whatever its framing: the room
// it grew to as its bytes arrived (a power of two), a declared length
// capping it (300 KiB of 400 KiB hold 400 KiB, not 512). The holders share the bound fairly: a body held part way
// keeps its room, a larger one than the rest allows is refused at once with
// Retry-After and its connection closed, a smaller one is read, and the room
// comes back once the held body is answered.
TEST_F(Routing, BodiesAreCountedAsTheMemoryTheyHoldWhateverTheirFraming) {
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, std::to_string(r.body.size())); });
  constexpr std::size_t kKiB = 1024;
  options_.admission.reading_bytes = 1024 * kKiB;
  start("https://mcp.example.com");
  auto post = [&](std::size_t size, bool chunked) {
    return send(post_head("/echo", chunked ? 0 : size) + body_piece(chunked ? 0 : size, size, 'b') +
                (chunked ? "0\r\n\r\n" : ""));
  };
  struct Case {
    const char* name;
    std::size_t declared;  // 0: chunked
    std::size_t sent;      // of the held body, before the rest
    std::size_t counted;
  } cases[] = {
      {"content-length", 400 * kKiB, 300 * kKiB, 400 * kKiB},
      {"chunked", 0, 200 * kKiB, 256 * kKiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection held(server_->port());
    held.send(post_head("/echo", c.declared) + body_piece(c.declared, c.sent, 'a'));
    ASSERT_TRUE(eventually([&] { return server_->receiving_bytes() == c.counted; })) << server_->receiving_bytes();
    for (const bool chunked : {false, true}) {
      auto refused = post(600 * kKiB, chunked);
      EXPECT_EQ(refused.status, 503u);
      EXPECT_EQ(refused.header("retry-after"), "1");
      EXPECT_EQ(refused.header("connection"), "close");
      EXPECT_EQ(refused.body, web::http::admission::refusal_text({web::http::admission::Bound::reading_bytes, web::http::admission::Side::service, 0}));
      EXPECT_EQ(post(100 * kKiB, chunked).body, std::to_string(100 * kKiB));
    }
    const std::size_t rest = (c.declared > 0 ? c.declared : 250 * kKiB) - c.sent;
    held.send(c.declared > 0 ? std::string(rest, 'a') : body_piece(0, rest, 'a') + "0\r\n\r\n");
    ASSERT_TRUE(held.read_to_end());
    EXPECT_TRUE(held.received().ends_with("\r\n\r\n" + std::to_string(c.sent + rest))) << held.received();
    EXPECT_EQ(server_->receiving_bytes(), 0u);
    EXPECT_EQ(post(250 * kKiB, true).body, std::to_string(250 * kKiB));
  }
}

TEST_F(Routing, ARouteLimitRefusesALongerDeclaredLengthUnread) {
  extra_.route(
      "POST", "/small", [](Request& r) { return text_response(200, std::to_string(r.body.size())); },
      web::http::Lane::blocking, 16);
  start("https://mcp.example.com");
  struct Case {
    std::string raw;
    unsigned status;
  } cases[] = {
      {request("POST", "/small", {}, std::string(16, 'a')), 200},
      {request("POST", "/small", {}, std::string(17, 'a')), 413},
      {"POST /small HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "11\r\naaaaaaaaaaaaaaaaa\r\n0\r\n\r\n",
       413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(send(c.raw).status, c.status);
  }
  // Only the head is sent: the answer cannot wait for the body.
  const std::pair<std::string, std::size_t> heads[] = {
      {"/small", 17}, {"/register", web::oauth::kMaxRegisterBodyBytes + 1}, {"/register", 1'000'000}};
  for (const auto& [path, length] : heads) {
    SCOPED_TRACE(path + " " + std::to_string(length));
    RawConnection connection(server_->port());
    connection.send(fmt::format("POST {} HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                "Content-Length: {}\r\n\r\n",
                                path, length));
    ASSERT_TRUE(connection.read_until("\r\n\r\n"));
    EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 413 ")) << connection.received();
  }
}

TEST_F(Routing, ContinueIsSentBeforeTheBodyIsRead) {
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, std::string(r.body.text())); });
  start("https://mcp.example.com");
  auto reply = send(request("POST", "/echo", {"Expect: 100-continue"}, "hello"));
  EXPECT_EQ(reply.status, 100u);
  EXPECT_NE(reply.body.find("HTTP/1.1 200 OK"), std::string::npos);
  EXPECT_TRUE(reply.body.ends_with("\r\n\r\nhello")) << reply.body;
}

TEST_F(Routing, ResponseHeadersThatWouldSplitTheHeadAreNotSent) {
  extra_.route("GET", "/split", [](Request&) {
    auto r = text_response(302, "");
    r.headers.add("location", "/x\r\nSet-Cookie: evil=1");
    return r;
  });
  start("https://mcp.example.com");
  auto reply = send(request("GET", "/split"));
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.count("set-cookie"), 0u);
}

TEST_F(Routing, KeepAliveServesSeveralRequestsOnOneConnection) {
  std::string two = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n" + request("GET", "/healthz");
  auto reply = send(two);
  EXPECT_EQ(reply.status, 200u);
  // The second reply follows the first one's body.
  EXPECT_NE(reply.body.find("HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(Routing, RequestLoggerNumbersRequestsAndQuietensHealthChecks) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=info"), log::Format::Json, sink);
  const auto first = web::http::REQUEST_SEQ.load();
  send(request("GET", "/healthz"));
  send(request("GET", "/healthz/"));
  send(request("POST", "/token?x=1"));
  auto lines = sink->lines();
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  ASSERT_EQ(lines.size(), 2u) << all;
  EXPECT_NE(lines[0].find(fmt::format("\"request_id\":{}", first + 1)), std::string::npos) << all;
  EXPECT_NE(lines[0].find("\"path\":\"/healthz/\""), std::string::npos) << all;
  EXPECT_NE(lines[0].find("\"status\":404"), std::string::npos) << all;
  EXPECT_NE(lines[1].find(fmt::format("\"request_id\":{}", first + 2)), std::string::npos) << all;
  EXPECT_NE(lines[1].find("\"path\":\"/token\""), std::string::npos) << all;
  EXPECT_NE(lines[1].find("handled request"), std::string::npos) << all;
}

// A route whose handler holds its worker until the test lets it go.
struct HeldHandler {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  web::http::Handler handler() {
    return [this](Request&) {
      entered.set_value();
      released.wait();
      return text_response(200, "done");
    };
  }
};

// True when nothing accepts connections on `port` any more.
bool refuses_connections(std::uint16_t port) {
  const int fd = connect_loopback(port);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

TEST_F(Routing, ShutdownLetsTheRequestInFlightFinish) {
  HeldHandler held;
  extra_.route("GET", "/slow", held.handler());
  start("https://mcp.example.com");
  auto port = server_->port();
  auto pending = std::async(std::launch::async, [port] { return send_raw(port, request("GET", "/slow")); });
  held.entered.get_future().wait();
  auto stopping = std::async(std::launch::async, [this] { server_->shutdown(); });
  // The handler goes on only once the shutdown has closed the listener.
  ASSERT_TRUE(eventually([port] { return refuses_connections(port); }));
  held.release.set_value();
  auto reply = pending.get();
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, "done");
  stopping.get();
  EXPECT_EQ(send_raw(port, request("GET", "/healthz")).status, 0u);  // no longer listening
}

TEST_F(Routing, TrivialRoutesAnswerWhileEveryWorkerIsBusy) {
  HeldHandler held;
  extra_.route("GET", "/held", held.handler());
  options_.workers = 1;
  start("https://mcp.example.com");
  auto port = server_->port();
  auto pending = std::async(std::launch::async, [port] { return send_raw(port, request("GET", "/held")); });
  held.entered.get_future().wait();
  struct Case {
    std::string raw;
    unsigned status;
  } cases[] = {
      {request("GET", "/healthz"), 200},
      {request("GET", "/.well-known/oauth-protected-resource"), 200},
      {request("GET", "/.well-known/oauth-authorization-server"), 200},
      {request("OPTIONS", "/token"), 200},
      {request("GET", "/nowhere"), 404},
      {request("POST", "/healthz"), 405},
      {request("POST", "/mcp", {}, "{}"), 401},
      {request("POST", "/healthz", {}, std::string(web::http::kBodyLimit + 1, 'x')), 413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, c.raw.find('\r')));
    EXPECT_EQ(send(c.raw).status, c.status);
  }
  EXPECT_NE(send(request("GET", "/.well-known/oauth-protected-resource")).body.find("\"resource\""),
            std::string::npos);
  held.release.set_value();
  EXPECT_EQ(pending.get().body, "done");
}

TEST_F(Routing, PasswordHashingIsBoundedApartFromThePages) {
  // Hashing handlers that hold their thread until the test lets them go.
  std::atomic<int> entered{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  extra_.route(
      "POST", "/hash",
      [&](Request&) {
        ++entered;
        released.wait();
        return text_response(200, "hashed");
      },
      web::http::Lane::hashing);
  options_.hashing_threads = 1;
  options_.hashing_queue = 1;
  start("https://mcp.example.com");
  auto port = server_->port();
  auto hash = [port] { return send_raw(port, request("POST", "/hash", {}, "x")); };
  auto running = std::async(std::launch::async, hash);
  ASSERT_TRUE(eventually([&] { return entered.load() == 1; }));
  // One more waits in the queue; whichever comes second is refused at once.
  auto second = std::async(std::launch::async, hash);
  auto third = std::async(std::launch::async, hash);
  auto ready = [](auto& reply) { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  ASSERT_TRUE(eventually([&] { return ready(second) || ready(third); }));
  auto& refused_future = ready(second) ? second : third;
  auto& queued_future = ready(second) ? third : second;
  auto refused = refused_future.get();
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.header("retry-after"), "1");

  // A sign-up, which only hashes there, is refused alike.
  auto signup = std::async(std::launch::async, [&] {
    return send(request("POST", "/signup", {"Content-Type: application/x-www-form-urlencoded"},
                        "email=s%40example.com&password=correct+horse+battery&password_confirm=correct+horse+battery"));
  });
  const bool answered = eventually([&] { return ready(signup); });
  if (!answered) release.set_value();
  ASSERT_TRUE(answered) << "a sign-up waited for the full hashing pool";
  EXPECT_EQ(signup.get().status, 503u);

  // Pages that hash nothing answer while the hashing pool is full.
  EXPECT_EQ(send(request("GET", "/login")).status, 200u);
  EXPECT_EQ(send(request("GET", "/account")).status, 302u);
  EXPECT_EQ(entered.load(), 1);

  release.set_value();
  EXPECT_EQ(running.get().body, "hashed");
  EXPECT_EQ(queued_future.get().body, "hashed");
  EXPECT_EQ(entered.load(), 2);
  // The places are free again.
  EXPECT_EQ(hash().status, 200u);
}

// A service whose writes may wait long for their turn, which a test holds.
class HeldWrites : public HttpServiceTest {
 protected:
  HeldWrites() { limits_.busy_wait = std::chrono::minutes(2); }
};

// A sign-up hashes on the hashing pool and gives its place there back before
// its account's write waits its turn, so that sign-ups waiting for the
// database (behind a backup's copy, say) leave the pool's bound to others:
// here one thread and one place in its queue, and three sign-ups each come
// to wait for their write, then are all made once the turn is free.
TEST_F(HeldWrites, ASignUpWaitsForItsWriteWithoutItsPlaceInTheHashingPool) {
  options_.hashing_threads = 1;
  options_.hashing_queue = 1;
  start("https://mcp.example.com");
  constexpr int kSignUps = 3;
  std::vector<std::future<Reply>> replies;
  std::optional<web::db::Pool::Lease> turn;
  turn.emplace(pool().acquire_for_write().value());
  for (int i = 0; i < kSignUps; ++i) {
    const std::string body = fmt::format(
        "email=s{}%40example.com&password=correct+horse+battery&password_confirm=correct+horse+battery", i);
    replies.push_back(std::async(std::launch::async, [this, body] {
      return send(request("POST", "/signup", {"Content-Type: application/x-www-form-urlencoded"}, body));
    }));
    // The next comes once this one waits for its write, its hash made.
    const bool waits = eventually([&] { return pool().writers() == static_cast<std::size_t>(i + 2); });
    if (!waits) turn.reset();
    ASSERT_TRUE(waits) << "sign-up " << i << " did not come to its write";
  }
  turn.reset();
  for (auto& reply : replies) EXPECT_EQ(reply.get().status, 302u);
  auto lease = pool().acquire();
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->db().execAndGet("SELECT count(*) FROM accounts").getInt(), kSignUps);
  // The hash made before the write is the password's.
  EXPECT_EQ(send(request("POST", "/login", {"Content-Type: application/x-www-form-urlencoded"},
                         "email=s1%40example.com&password=correct+horse+battery"))
                .status,
            302u);
}

// `count` header lines of `width` bytes each (at least 12).
std::string many_headers(int count, std::size_t width = 40) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += fmt::format("X-H{:05}: {}\r\n", i, std::string(width - 12, 'v'));
  return lines;
}

TEST_F(Routing, MalformedRequestsAreAnsweredBeforeClosing) {
  struct Case {
    std::string name;
    std::string raw;
    unsigned status;
  } cases[] = {
      {"header block over 64 KiB", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(70 * 1024, 'a') +
                                       "\r\n\r\n", 431},
      {"garbage request line", "\x01\x02 nonsense\r\n\r\n", 400},
      {"unknown version", "GET /healthz HTTP/9.9\r\nHost: localhost\r\n\r\n", 400},
      {"header without colon", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nNoColon\r\n\r\n", 400},
      {"bad chunk", "POST /healthz HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"a header just under the limit", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Big: " +
                                            std::string(60 * 1024, 'a') + "\r\nConnection: close\r\n\r\n", 200},
      // The limit holds for the whole head, however many lines it is cut into.
      {"40 headers of 1,700 bytes",
       "GET /healthz HTTP/1.1\r\nHost: localhost\r\n" + many_headers(40, 1700) + "\r\n", 431},
      {"36 headers of 1,700 bytes", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n" +
                                        many_headers(36, 1700) + "\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.raw);
    EXPECT_EQ(reply.status, c.status);
    if (c.status != 200) {
      EXPECT_EQ(reply.header("connection"), "close");
    }
  }
}

// The head's limit holds however its bytes arrive: here 60 KB of it are
// taken before the last 10 KB come in one read and end it.
TEST_F(Routing, AHeadPastItsLimitIsRefusedThoughItsLastReadEndsIt) {
  start("https://mcp.example.com");
  const std::string first = "GET /healthz HTTP/1.1\r\nHost: localhost\r\n" + many_headers(36, 1700);
  const std::string last = many_headers(6, 1700) + "\r\n";
  ASSERT_GT(first.size() + last.size(), web::http::kHeadLimit);
  RawConnection client(server_->port());
  client.send(first);
  ASSERT_TRUE(eventually([&] { return client.unread_by_server() == 0u; }));
  client.send(last);
  ASSERT_TRUE(client.read_until("\r\n\r\n"));
  EXPECT_TRUE(client.received().starts_with("HTTP/1.1 431 ")) << client.received().substr(0, 200);
}

// A head has at most kHeadFieldLimit field lines, however short: the parser
// builds each one, so past it the head is refused before the parser takes
// more, ended or not, with the sentence that names the bound.
TEST_F(Routing, AHeadHasAtMostItsFieldLimitOfLines) {
  start("https://mcp.example.com");
  const std::string start_line = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
  const int limit = static_cast<int>(web::http::kHeadFieldLimit);
  const std::string sentence = web::http::too_many_fields().body;
  struct Case {
    const char* name;
    std::string raw;
    unsigned status;
  } cases[] = {
      {"just under the limit", start_line + many_headers(limit - 3) + "\r\n", 200},
      {"at the limit", start_line + many_headers(limit - 2) + "\r\n", 200},
      {"over the limit", start_line + many_headers(limit - 1) + "\r\n", 431},
      {"15,000 empty fields", start_line + [] {
         std::string lines;
         for (int i = 0; i < 15'000; ++i) lines += "a:\r\n";
         return lines;
       }() + "\r\n", 431},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.raw);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.status == 200 ? "ok" : sentence);
  }

  // A head still coming is refused once its lines pass the limit, and
  // holds nothing after; one at the limit waits for its end.
  RawConnection unfinished(server_->port());
  std::string empty_fields = "GET /healthz HTTP/1.1\r\n";
  for (int i = 0; i < 15'000; ++i) empty_fields += "a:\r\n";
  unfinished.send(empty_fields);
  ASSERT_TRUE(unfinished.read_until(sentence)) << unfinished.received().substr(0, 200);
  EXPECT_TRUE(unfinished.received().starts_with("HTTP/1.1 431 ")) << unfinished.received().substr(0, 200);
  EXPECT_TRUE(eventually([&] { return server_->read_buffer_bytes() == 0; })) << server_->read_buffer_bytes();
  RawConnection at_limit(server_->port());
  at_limit.send(start_line + many_headers(limit - 2));
  ASSERT_TRUE(eventually([&] { return at_limit.unread_by_server() == 0u; }));
  at_limit.send("\r\n");
  ASSERT_TRUE(at_limit.read_to_end());
  EXPECT_TRUE(at_limit.received().starts_with("HTTP/1.1 200 ")) << at_limit.received().substr(0, 200);
}

// What a head builds (the parser's fields and the request's copy of them) is
// charged with its read buffer, so that a head of many bytes passes the
// bound that a small one fits.
TEST_F(Routing, AHeadIsChargedForWhatItBuilds) {
  const std::string small = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  options_.admission.read_buffers = web::http::kReadBufferStart + web::http::head_cost(small.size(), 3);
  start("https://mcp.example.com");
  struct Case {
    const char* name;
    std::string raw;
    unsigned status;
  } cases[] = {
      {"a head within the room", small, 200},
      // Refused on its own side: the connection holds its buffer.
      {"a head of 20 fields of 100 bytes", "GET /healthz HTTP/1.1\r\nHost: localhost\r\n" + many_headers(20, 100) + "\r\n",
       429},
      {"a small head after it", small, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.raw);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 429) {
      EXPECT_EQ(reply.body, web::http::admission::refusal_text({web::http::admission::Bound::read_buffers,
                                                                web::http::admission::Side::holder,
                                                                options_.admission.read_buffers}));
    }
    EXPECT_TRUE(eventually([&] { return server_->read_buffer_bytes() == 0; })) << server_->read_buffer_bytes();
  }
}

// A read buffer is charged its capacity as it grows while a body arrives:
// a body that would grow it past the bound is refused with the bound's
// sentence, and one that fits is read in a buffer that grew.
TEST_F(Routing, AReadBufferGrowingForABodyIsChargedAsItGrows) {
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, "echo:" + std::to_string(r.body.text().size())); });
  const std::string small = request("POST", "/echo", {"Content-Type: text/plain"}, std::string(100, 'b'));
  options_.admission.read_buffers = web::http::kReadBufferStart + web::http::head_cost(small.size(), 6);
  start("https://mcp.example.com");
  auto fits = send(small);
  EXPECT_EQ(fits.status, 200u);
  EXPECT_EQ(fits.body, "echo:100");
  auto grows = send(request("POST", "/echo", {"Content-Type: text/plain"}, std::string(48 * 1024, 'b')));
  EXPECT_EQ(grows.status, 429u);
  EXPECT_EQ(grows.body, web::http::admission::refusal_text({web::http::admission::Bound::read_buffers,
                                                            web::http::admission::Side::holder,
                                                            options_.admission.read_buffers}));
  EXPECT_TRUE(eventually([&] { return server_->read_buffer_bytes() == 0; })) << server_->read_buffer_bytes();
}

// The request made of a head lives on while its handler runs, so what the
// head built stays charged until the next request is read: the buffer alone
// goes while the request is handled.
TEST_F(Routing, AHeadsChargeIsKeptWhileItsRequestIsHandled) {
  HeldHandler held;
  extra_.route("GET", "/slow", held.handler());
  start("https://mcp.example.com");
  const std::string head = "GET /slow HTTP/1.1\r\nHost: localhost\r\n" + many_headers(20, 100) + "\r\n";
  RawConnection handled(server_->port());
  handled.send(head);
  held.entered.get_future().wait();
  const std::size_t charged = server_->read_buffer_bytes();
  held.release.set_value();
  // The request line, Host and 20 fields at least.
  EXPECT_GE(charged, web::http::head_cost(head.size(), 22));
  EXPECT_LT(charged, web::http::kReadBufferLimit);
  ASSERT_TRUE(handled.read_until("\r\n\r\ndone"));
  // Kept alive, waiting for its next request: nothing.
  EXPECT_TRUE(eventually([&] { return server_->read_buffer_bytes() == 0; })) << server_->read_buffer_bytes();
}

// Each head is followed by a second request on the same connection: a server
// that misjudged where the first one ends would answer the second.
TEST_F(Routing, HeadsWhoseFramingIsInDoubtAreRefusedAndNothingAfterThemIsAnswered) {
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, "echo:" + std::string(r.body.text())); });
  start("https://mcp.example.com");
  const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  auto post_with = [&](const std::string& lines, const std::string& body = "") {
    return "POST /echo HTTP/1.1\r\n" + lines + "\r\n" + body + smuggled;
  };
  const std::string chunked = "Host: localhost\r\nTransfer-Encoding: chunked\r\n";
  // One chunk of "hello" with these extensions, then the last chunk.
  auto hello_with = [](const std::string& extensions) { return "5" + extensions + "\r\nhello\r\n0\r\n\r\n"; };
  struct Case {
    std::string name;
    std::string raw;
    unsigned status;
  } cases[] = {
      {"chunked, identity", post_with("Host: localhost\r\nTransfer-Encoding: chunked, identity\r\n"), 400},
      {"xchunked", post_with("Host: localhost\r\nTransfer-Encoding: xchunked\r\n"), 400},
      {"gzip", post_with("Host: localhost\r\nTransfer-Encoding: gzip\r\n"), 400},
      {"gzip beside Content-Length",
       post_with("Host: localhost\r\nTransfer-Encoding: gzip\r\nContent-Length: 0\r\n"), 400},
      {"Content-Length beside chunked",
       post_with("Host: localhost\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n"), 400},
      {"no Host", "GET /healthz HTTP/1.1\r\n\r\n" + smuggled, 400},
      {"two Host", "GET /healthz HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n\r\n" + smuggled, 400},
      {"target over 8 KiB", "GET /healthz?" + std::string(9 * 1024, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n" +
                                smuggled, 414},
      {"target over the head limit",
       "GET /healthz?" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\nHost: localhost\r\n\r\n" + smuggled, 414},
      // Each of these bodies is whole as the unfolded head frames it.
      {"Transfer-Encoding folded", post_with("Host: localhost\r\nTransfer-Encoding:\r\n chunked\r\n", "0\r\n\r\n"),
       400},
      {"Content-Length folded", post_with("Host: localhost\r\nContent-Length:\r\n\t5\r\n", "hello"), 400},
      {"a continuation that reads as Transfer-Encoding",
       post_with("Host: localhost\r\nX-Note: a\r\n Transfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400},
      {"a bare LF in a quoted chunk extension",
       post_with(chunked, "41;a=\"x\ny\"\r\n" + std::string(0x41, 'a') + "\r\n0\r\n\r\n"), 400},
      {"a control character in the last chunk's extension", post_with(chunked, "0;a=\"\x01\"\r\n\r\n"), 400},
      {"a chunk extension over the limit",
       post_with(chunked, hello_with(";a=" + std::string(web::http::kChunkExtensionLimit, 'b'))), 400},
      {"a 64 KiB chunk extension", post_with(chunked, hello_with(";a=" + std::string(64 * 1024, 'b'))), 400},
      {"a 3 MiB chunk extension", post_with(chunked, hello_with(";a=" + std::string(3 * 1024 * 1024, 'b'))), 400},
      // The parser would read the open quote on into the request behind, for as long as no quote came.
      {"a quoted chunk extension open at the line's end", post_with(chunked, "5;a=\"xy\r\nhello\r\n0\r\n\r\n"), 400},
      {"a quoted extension of the last chunk open at the line's end", post_with(chunked, "0;a=\"xy\r\n\r\n"), 400},
      {"a CR in a quoted chunk extension", post_with(chunked, "5;a=\"x\ry\"\r\nhello\r\n0\r\n\r\n"), 400},
      {"a folded trailer line", post_with(chunked, "5\r\nhello\r\n0\r\nX-T: 1\r\n 2\r\n\r\n"), 400},
      {"a trailer line folded with a tab", post_with(chunked, "0\r\nX-T: 1\r\n\t2\r\n\r\n"), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto began = std::chrono::steady_clock::now();
    auto reply = send(c.raw);
    // Refused at once, not when the read times out (30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.header("connection"), "close");
    EXPECT_EQ(reply.body.find("HTTP/1.1"), std::string::npos) << reply.body;
  }

  // What the standard frames stays served.
  for (const std::string extensions : {"", ";a", " ; a = \"x y\\\"z\" ;b=c"}) {
    SCOPED_TRACE(extensions);
    auto reply = send("POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
                      "Connection: close\r\n\r\n" + hello_with(extensions));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "echo:hello");
  }
  // A trailer, and chunk data that looks like a fold or an open quote.
  for (const auto& [body, echo] : {std::pair{"5\r\nhello\r\n0\r\nX-T: 1\r\nX-U:\t2\r\n\r\n", "echo:hello"},
                                   std::pair{"4\r\na\r\n \r\n1\r\n\"\r\n0\r\n\r\n", "echo:a\r\n \""}}) {
    SCOPED_TRACE(body);
    auto reply = send(std::string("POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n"
                                  "Connection: close\r\n\r\n") + body);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, echo);
  }
  EXPECT_EQ(send("GET /healthz HTTP/1.0\r\n\r\n").status, 200u);
}

// Refused as every bound refuses: with Retry-After, and a WARN line that
// names the bound.
TEST_F(Routing, ConnectionsPastTheCapAreRefusedWith503) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=warn"), log::Format::Json, sink);
  options_.admission.connections = 2;
  start("https://mcp.example.com");
  auto first = std::make_unique<RawConnection>(server_->port());
  RawConnection second(server_->port());
  auto refused = send(request("GET", "/healthz"));
  EXPECT_EQ(refused.status, 503u);
  EXPECT_EQ(refused.header("connection"), "close");
  EXPECT_EQ(refused.header("retry-after"), "1");
  EXPECT_EQ(refused.body, "Service Unavailable: too many open connections");
  const std::vector<std::string> lines = sink->lines();
  ASSERT_EQ(lines.size(), 1u);
  const auto logged = nlohmann::json::parse(lines.front());
  EXPECT_EQ(logged["level"], "WARN");
  EXPECT_EQ(logged["fields"]["message"], "refusing a connection: too many open connections");
  EXPECT_EQ(logged["fields"]["bound"], "connections");
  EXPECT_EQ(logged["fields"]["limit"], 2);
  EXPECT_EQ(logged["fields"]["status"], 503);
  // A connection that closes frees its place.
  first.reset();
  second.send(request("GET", "/healthz"));
  ASSERT_TRUE(second.read_to_end());
  ASSERT_TRUE(testing::eventually([this] { return server_->connection_count() == 0; }));
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
}

// A refused connection drains what its client still sends for a while
// before it closes; meanwhile it holds no place among the open connections,
// so a flood of refused requests leaves room for /healthz. The drains here
// last until their clients close, far longer than any case.
TEST_F(Routing, AConnectionDrainingAfterItsLastAnswerLeavesItsPlace) {
  extra_.route(
      "POST", "/small", [](Request& r) { return text_response(200, std::to_string(r.body.size())); },
      web::http::Lane::blocking, 16);
  options_.admission.connections = 2;
  options_.refusal_drain = std::chrono::minutes(10);
  options_.unread_body_drain = std::chrono::minutes(10);
  start("https://mcp.example.com");
  RawConnection too_large(server_->port());
  RawConnection folded(server_->port());
  too_large.send(post_head("/small", 1024 * 1024) + "some of it");
  folded.send("GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Folded: a\r\n b\r\n\r\n");
  ASSERT_TRUE(too_large.read_until("HTTP/1.1 413"));
  ASSERT_TRUE(folded.read_until("HTTP/1.1 400"));
  // Each leaves its place once its answer is written, which its client may
  // read before the server has gone on.
  ASSERT_TRUE(testing::eventually([this] { return server_->connection_count() == 0; }));
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
  EXPECT_TRUE(too_large.read_to_end());
  EXPECT_TRUE(folded.read_to_end());
}

// A stream with nothing to send, kept open far longer than any case: only
// its end, or its client's leaving, ends it.
class QuietStream final : public web::http::BodyStream {
 public:
  void next(std::function<void(std::optional<std::string>)> deliver) override {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      deliver(std::nullopt);
      return;
    }
    deliver_ = std::move(deliver);
  }
  std::optional<std::string> on_idle() override { return ": keep-alive\n\n"; }
  std::chrono::milliseconds idle_interval() const override { return std::chrono::hours(1); }
  void close() override {
    std::function<void(std::optional<std::string>)> deliver;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      deliver = std::move(deliver_);
    }
    ++closes;
    if (deliver) deliver(std::nullopt);
  }
  std::atomic<int> closes{0};

 private:
  std::mutex mutex_;
  bool closed_ = false;
  std::function<void(std::optional<std::string>)> deliver_;
};

// A client that closes its socket while its stream is open ends the stream
// and gives its connection back at once, with no keep-alive write to find
// it gone; so does one that sends on it, where a stream's client has nothing
// to send; a client that stays silent keeps its stream.
TEST_F(Routing, AStreamWhoseClientLeftOrSentEndsWithoutAWrite) {
  std::vector<std::shared_ptr<QuietStream>> streams;
  std::mutex opened;
  extra_.route("GET", "/stream", [&](Request&) {
    auto stream = std::make_shared<QuietStream>();
    {
      std::lock_guard lock(opened);
      streams.push_back(stream);
    }
    web::http::Response response;
    response.stream = stream;
    return response;
  });
  start("https://mcp.example.com");
  const std::string get = "GET /stream HTTP/1.1\r\nHost: localhost\r\n\r\n";
  RawConnection staying(server_->port());
  staying.send(get);
  ASSERT_TRUE(staying.read_until("\r\n\r\n"));
  enum class Leaves { closing, resetting, sending };
  const std::pair<std::string, Leaves> cases[] = {
      {"closed", Leaves::closing}, {"reset", Leaves::resetting}, {"sent a request", Leaves::sending}};
  for (const auto& [name, leaves] : cases) {
    SCOPED_TRACE(name);
    const int fd = connect_loopback(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
    ASSERT_TRUE(eventually([&] {
      std::lock_guard lock(opened);
      return streams.size() == 2;
    }));
    ASSERT_TRUE(eventually([&] { return server_->connection_count() == 2; }));
    if (leaves == Leaves::resetting) {
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (leaves == Leaves::sending) {
      const std::string more = request("GET", "/healthz");
      ASSERT_EQ(::send(fd, more.data(), more.size(), MSG_NOSIGNAL), static_cast<ssize_t>(more.size()));
    } else {
      ::close(fd);
    }
    ASSERT_TRUE(eventually([&] { return server_->connection_count() == 1; })) << "the stream's connection stayed open";
    if (leaves == Leaves::sending) ::close(fd);
    std::lock_guard lock(opened);
    EXPECT_EQ(streams.back()->closes.load(), 1);
    streams.pop_back();
  }
  EXPECT_EQ(streams.front()->closes.load(), 0);
  EXPECT_EQ(server_->connection_count(), 1u);
}

// Connections each sending an unfinished head of nearly 64 KiB, one after
// another: past the part of the read buffers that connections not signed
// in may hold, each one more is refused with the sentence that names them,
// and a new connection's small head is still read.
TEST_F(Routing, HeadsOfManyConnectionsAreRefusedBeforeANewConnectionsHead) {
  constexpr std::size_t kBound = 2 * 1024 * 1024;
  options_.admission.read_buffers = kBound;
  start("https://mcp.example.com");
  const std::string unfinished = "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(63 * 1024, 'a');
  std::vector<std::unique_ptr<RawConnection>> holding;
  int refused = 0;
  for (int i = 0; i < 12; ++i) {
    auto connection = std::make_unique<RawConnection>(server_->port());
    const std::size_t before = server_->read_buffer_bytes();
    connection->send(unfinished);
    // Held whole, or refused.
    ASSERT_TRUE(eventually([&] {
      return connection->closed_by_server() ||
             server_->read_buffer_bytes() >= before + web::http::head_cost(unfinished.size(), 2);
    }));
    if (connection->closed_by_server()) {
      ASSERT_TRUE(connection->read_to_end());
      EXPECT_TRUE(connection->received().starts_with("HTTP/1.1 503 ")) << connection->received().substr(0, 200);
      EXPECT_TRUE(connection->received().ends_with(web::http::admission::refusal_text(
          {web::http::admission::Bound::read_buffers, web::http::admission::Side::anonymous, kBound})))
          << connection->received();
      ++refused;
    } else {
      holding.push_back(std::move(connection));
    }
  }
  EXPECT_GE(holding.size(), 2u);
  EXPECT_GE(refused, 8);
  EXPECT_LE(server_->read_buffer_bytes(), web::http::admission::anonymous_part(kBound) +
                                              holding.size() * web::http::admission::kReadFirstUnits);
  auto health = send(request("GET", "/healthz"));
  EXPECT_EQ(health.status, 200u) << health.body;
}

// A route whose head check names the account an X-Account header gives,
// answered with an event stream that stays open until its client leaves.
void route_account_streams(web::http::Router& router) {
  web::http::HeadCheck named{[](Request& request) -> std::optional<web::http::Response> {
                               const auto account = request.headers.get("x-account");
                               if (!account) return text_response(401, "Unauthorized");
                               request.caller = mcp::Principal{std::stoll(std::string(*account)), "test", std::nullopt};
                               return std::nullopt;
                             },
                             [](const Request&) { return web::http::Lane::io; }};
  router.mount(
      "/stream",
      [](Request&) {
        web::http::Response response;
        response.stream = std::make_shared<QuietStream>();
        return response;
      },
      [](const Request&) { return web::http::Lane::io; }, named);
}

// The heads of an account's requests are one holder's whatever connections
// they come on: once the heads its open streams keep hold its share, its
// next one is refused on its own side, while another account's request and
// a new connection's are read; the account's heads going gives it room again.
TEST_F(Routing, AnAccountsConnectionsHoldTheReadBuffersAsOne) {
  constexpr std::size_t kBound = 2 * 1024 * 1024;
  options_.admission.read_buffers = kBound;
  route_account_streams(extra_);
  start("https://mcp.example.com");
  // About 30 KiB in 92 lines, as a proxy passes them.
  const auto stream_of = [](int account) {
    return fmt::format("GET /stream HTTP/1.1\r\nHost: localhost\r\nX-Account: {}\r\n", account) +
           many_headers(90, 330) + "\r\n";
  };
  // Opens a stream of `account` on a connection of its own: the connection
  // while its stream is open, or nothing once the refusal was read.
  std::string refusal;
  auto open = [&](const std::string& head) -> std::unique_ptr<RawConnection> {
    auto connection = std::make_unique<RawConnection>(server_->port());
    connection->send(head);
    EXPECT_TRUE(connection->read_until("\r\n\r\n"));
    if (connection->received().starts_with("HTTP/1.1 200 ")) return connection;
    EXPECT_TRUE(connection->read_to_end());
    refusal = connection->received();
    return nullptr;
  };
  std::vector<std::unique_ptr<RawConnection>> first;
  while (auto connection = open(stream_of(1))) {
    first.push_back(std::move(connection));
    ASSERT_LT(first.size(), 64u);
  }
  EXPECT_TRUE(refusal.starts_with("HTTP/1.1 429 ")) << refusal.substr(0, 200);
  EXPECT_TRUE(refusal.ends_with(web::http::admission::refusal_text(
      {web::http::admission::Bound::read_buffers, web::http::admission::Side::holder, kBound})))
      << refusal;
  // Alone, at most half the bound.
  EXPECT_GE(first.size(), 4u);
  EXPECT_LE(server_->read_buffer_bytes(), kBound / 2);
  auto second = open(stream_of(2));
  EXPECT_TRUE(second) << refusal;
  auto small = open("GET /stream HTTP/1.1\r\nHost: localhost\r\nX-Account: 3\r\n\r\n");
  EXPECT_TRUE(small) << refusal;
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
  first.pop_back();
  first.pop_back();
  EXPECT_TRUE(eventually([&] {
    auto again = open(stream_of(1));
    return again != nullptr;
  }));
}

// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A server with few connections (and as few drains) and little room for
// the bodies being received, serving /echo with a limit of 8 KiB.
class SmallBounds : public HttpServiceTest {
 protected:
  void start_small(std::size_t connections, std::size_t reading_bytes) {
    extra_.route(
        "POST", "/echo", [](Request& r) { return text_response(200, std::to_string(r.body.size())); },
        web::http::Lane::io, 8 * 1024);
    options_.admission.connections = connections;
    options_.admission.reading_bytes = reading_bytes;
    start("https://mcp.example.com");
  }
};

// One client of the random sessions: a socket it writes to, reads from a
// little or not at all, and closes (or resets) where the draw says.
class RandomClient {
 public:
  RandomClient(std::uint16_t port, std::mt19937& draw) : fd_(connect_loopback(port)), draw_(draw) {}
  ~RandomClient() {
    if (fd_ < 0) return;
    if (pick(4) == 0) {
      const linger abort{1, 0};  // an RST in place of a FIN
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else if (pick(4) == 0) {
      ::shutdown(fd_, SHUT_WR);
      read_some(pick(20));
    }
    ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }
  std::size_t pick(std::size_t below) { return std::uniform_int_distribution<std::size_t>(0, below - 1)(draw_); }
  // Sends `data`, perhaps only a random part of it; false once the server closed.
  bool send(const std::string& data, bool whole) {
    const std::size_t size = whole ? data.size() : pick(data.size() + 1);
    return ::send(fd_, data.data(), size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  // Waits up to `ms` for what the server sends, and drops it.
  void read_some(std::size_t ms) {
    pollfd ready{fd_, POLLIN, 0};
    char sink[4096];
    if (::poll(&ready, 1, static_cast<int>(ms)) > 0) (void)::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
  }

 private:
  int fd_;
  std::mt19937& draw_;
};

// Many short sessions at random of whole and partial heads, bodies read,
// bodies over the route's limit, bodies the reading share or the bearer
// refuses, and closes or resets at any point: once every client has gone,
// the server counts no connection open and its descriptors are back.
TEST_F(SmallBounds, RandomSessionsLeaveNoConnectionOpen) {
  start_small(8, 16 * 1024);
  const std::uint16_t port = server_->port();
  const std::size_t descriptors = open_descriptors();
  const std::string filler(12 * 1024, 'x');
  // The bytes of one step of a session.
  auto step = [&](RandomClient& client) -> std::string {
    switch (client.pick(10)) {
      case 0:
        return "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
      case 1:
        return fmt::format("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{}", filler.substr(0, 100));
      case 2:  // over the route's limit, refused from its head
        return fmt::format("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: {}\r\n\r\n{}", 9000, filler.substr(0, 9000));
      case 3:  // chunked, over the route's limit as it arrives
        return "POST /echo HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n" +
               fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", 9000, filler.substr(0, 9000));
      case 4:  // refused with its head: no bearer
        return fmt::format("POST /mcp HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4000\r\n\r\n{}", filler.substr(0, 4000));
      case 5:  // bodies of several clients beside it pass the reading share
        return fmt::format("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 8000\r\n\r\n{}", filler.substr(0, 8000));
      case 6:
        return "GET /healthz HTTP/1.1\r\nHost: localhost\r\nX-Folded: a\r\n b\r\n\r\n";
      case 7:  // asks first, then sends at once
        return fmt::format("POST /echo HTTP/1.1\r\nHost: localhost\r\nExpect: 100-continue\r\nContent-Length: 2000\r\n\r\n{}",
                           filler.substr(0, 2000));
      case 8:  // pipelined
        return "GET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\nGET /healthz HTTP/1.1\r\nHost: localhost\r\n\r\n";
      default:
        return "GET /healthz HTTP/1.1\r\nHost: localhost\r\n" + std::string(client.pick(70 * 1024), 'h');
    }
  };
  constexpr unsigned kSeed = 43;
  constexpr int kThreads = 6;
  constexpr int kSessions = kSanitized ? 40 : 150;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      std::mt19937 draw(kSeed + t);
      for (int s = 0; s < kSessions; ++s) {
        RandomClient client(port, draw);
        if (!client.connected()) continue;
        const std::size_t steps = 1 + client.pick(4);
        for (std::size_t i = 0; i < steps; ++i) {
          if (!client.send(step(client), client.pick(3) != 0)) break;
          if (client.pick(2) == 0) client.read_some(client.pick(30));
        }
      }
    });
  }
  for (auto& thread : clients) thread.join();
  EXPECT_TRUE(eventually([this] { return server_->connection_count() == 0; }, std::chrono::seconds(10)))
      << server_->connection_count() << " still counted open (seed " << kSeed << ")";
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= descriptors; }, std::chrono::seconds(10)))
      << open_descriptors() << " descriptors open, " << descriptors << " before (seed " << kSeed << ")";
  EXPECT_EQ(server_->receiving_bytes(), 0u);
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
}

// What a refused client saw: its answer, and how the connection ended.
struct RefusedEnd {
  std::string answer;
  bool reset = false;
};

// Sends `head` and the 1 MiB of body it declares, whether or not it is
// answered (as a client does that does not wait for 100 Continue), while it
// reads until the server ends the connection; then closes, as the drain
// waits for.
RefusedEnd refused_client(std::uint16_t port, const std::string& head) {
  RefusedEnd end;
  const int fd = connect_loopback(port);
  if (fd < 0) return end;
  std::thread sender([fd, request = head + std::string(1 << 20, 'b')] {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  char buffer[4096];
  while (true) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      end.answer.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    end.reset = n < 0 && errno == ECONNRESET;
    break;
  }
  sender.join();
  ::close(fd);
  return end;
}

// The body of an answer is whole when it is as long as its Content-Length says.
bool answer_is_whole(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  const auto length_at = answer.find("Content-Length: ");
  if (head_end == std::string::npos || length_at == std::string::npos || length_at > head_end) return false;
  return answer.size() - head_end - 4 == std::stoul(answer.substr(length_at + 16));
}

// A drain gives its place back: with room for two drains, a dozen refused
// clients one after another (each drain over before the next client),
// each still sending its body, all read their whole answer and none is
// reset (past the drains the connection would close with the body pending,
// and its client lose the answer to a reset).
TEST_F(SmallBounds, RefusedClientsOneAfterAnotherEachDrainAndReadTheirWholeAnswer) {
  start_small(2, 64 * 1024);
  const std::uint16_t port = server_->port();
  const std::size_t descriptors = open_descriptors();
  struct Case {
    const char* what;
    std::string head;
    std::string status;
  } cases[] = {
      {"no bearer", post_head("/mcp", 1 << 20), "HTTP/1.1 401"},
      {"over the route's limit", post_head("/echo", 1 << 20), "HTTP/1.1 413"},
      {"over the bodies being received", post_head("/healthz", 1 << 20), "HTTP/1.1 503"},
  };
  for (int round = 0; round < 4; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} (round {})", c.what, round));
      const RefusedEnd end = refused_client(port, c.head);
      EXPECT_TRUE(end.answer.starts_with(c.status)) << end.answer;
      EXPECT_TRUE(answer_is_whole(end.answer)) << end.answer;
      EXPECT_FALSE(end.reset);
      // One after another: the server's end of the drain has closed.
      ASSERT_TRUE(eventually([&] { return open_descriptors() <= descriptors; }, std::chrono::seconds(10)));
    }
  }
  EXPECT_EQ(send(request("GET", "/healthz")).status, 200u);
}

TEST_F(Routing, ShutdownClosesConnectionsWithoutAHandlerAtOnce) {
  HeldHandler held;
  extra_.route("GET", "/held", held.handler());
  extra_.route("POST", "/echo", [](Request& r) { return text_response(200, std::string(r.body.text())); });
  // Nothing is cut for the grace's end: the handler holds until released.
  options_.drain_grace = std::chrono::minutes(10);
  start("https://mcp.example.com");
  auto port = server_->port();
  RawConnection idle(port);
  RawConnection stalled_body(port);
  stalled_body.send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\nonly ten b");
  auto in_flight = std::async(std::launch::async, [port] { return send_raw(port, request("GET", "/held")); });
  held.entered.get_future().wait();
  auto stopping = std::async(std::launch::async, [this] { server_->shutdown(); });
  // Closed while the handler of the third still runs.
  EXPECT_TRUE(idle.read_to_end());
  EXPECT_TRUE(stalled_body.read_to_end());
  EXPECT_EQ(idle.received(), "");
  EXPECT_EQ(stalled_body.received(), "");
  held.release.set_value();
  auto reply = in_flight.get();
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, "done");
  EXPECT_EQ(reply.header("connection"), "close");
  stopping.get();
}

TEST_F(Routing, ShutdownCutsWhatStillRunsAfterTheGrace) {
  HeldHandler held;
  extra_.route("GET", "/held", held.handler());
  options_.drain_grace = std::chrono::milliseconds(100);
  start("https://mcp.example.com");
  auto port = server_->port();
  auto in_flight = std::async(std::launch::async, [port] { return send_raw(port, request("GET", "/held")); });
  held.entered.get_future().wait();
  auto stopping = std::async(std::launch::async, [this] { server_->shutdown(); });
  // The client is cut off while the handler still runs.
  EXPECT_EQ(in_flight.get().status, 0u);
  held.release.set_value();
  stopping.get();
}

TEST(HttpServerBind, RefusesAnAddressInUse) {
  auto service = [](Request&) { return text_response(200, "x"); };
  auto first = web::http::HttpServer::bind("127.0.0.1:0", service);
  ASSERT_TRUE(first.has_value());
  auto taken = fmt::format("127.0.0.1:{}", (*first)->port());
  auto second = web::http::HttpServer::bind(taken, service);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "binding HTTP listener on " + taken);
  EXPECT_FALSE(web::http::HttpServer::bind("no-port-here", service).has_value());
}

using Bearer = HttpServiceTest;

TEST_F(Bearer, OnlyLiveTokensPassAndRefusalsCarryTheChallenge) {
  std::int64_t account = 0;
  const std::string live = issue_token(account);
  std::int64_t expired_account = 0;
  const std::string expired = issue_token(expired_account, -1);
  std::int64_t revoked_account = 0;
  const std::string revoked = issue_token(revoked_account);
  ASSERT_TRUE(web::db::ban_account_and_revoke_tokens(pool(), revoked_account));

  struct Case {
    std::vector<std::string> headers;
    unsigned status;
  } cases[] = {
      {{"Authorization: Bearer " + live}, 200},
      {{"Authorization: bearer " + live}, 200},
      {{"Authorization: Bearer   " + live + "  "}, 200},
      {{}, 401},
      {{"Authorization: Bearer   "}, 401},
      {{"Authorization: BEARER " + live}, 401},
      {{"Authorization: Basic dXNlcjpwYXNz"}, 401},
      {{"Authorization: Bearer\t" + live}, 401},
      {{"Authorization: Bearer" + live}, 401},
      {{"Authorization: Bearer unknown-token"}, 401},
      {{"Authorization: Bearer " + expired}, 401},
      {{"Authorization: Bearer " + revoked}, 401},
      // Only the first Authorization header counts.
      {{"Authorization: Basic x", "Authorization: Bearer " + live}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.front());
    auto reply = send(request("POST", "/mcp", c.headers, "{}"));
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, fmt::format("mcp POST /mcp {}", account));
      EXPECT_EQ(reply.count("www-authenticate"), 0u);
    } else {
      EXPECT_EQ(reply.body, "Unauthorized");
      ASSERT_EQ(reply.count("www-authenticate"), 1u);
      EXPECT_EQ(reply.header("www-authenticate"),
                "Bearer resource_metadata=\"https://mcp.example.com/.well-known/oauth-protected-resource\", "
                "scope=\"offline_access\", error=\"invalid_token\"");
    }
  }
}

// The bearer is judged from the head: a missing or unknown one is answered
// 401 with the challenge while the body has not come (nor been asked for
// with 100 Continue), and the connection closes, its body never read.
TEST_F(Bearer, AnUnknownBearerIsAnsweredBeforeTheBodyIsRead) {
  const std::string challenge =
      "www-authenticate: Bearer resource_metadata=\"https://mcp.example.com/.well-known/oauth-protected-resource\", "
      "scope=\"offline_access\", error=\"invalid_token\"";
  struct Case {
    std::string name;
    std::string head;
    std::string some_body;
  } cases[] = {
      {"no token, 4 MiB declared", post_head("/mcp", web::http::kBodyLimit), std::string(64 * 1024, 'a')},
      {"unknown token, 4 MiB declared",
       post_head("/mcp", web::http::kBodyLimit, "Authorization: Bearer unknown-token\r\n"), ""},
      {"no token, chunked", post_head("/mcp", 0), body_piece(0, 64 * 1024, 'a')},
      {"unknown token, asking to continue",
       post_head("/mcp", web::http::kBodyLimit, "Authorization: Bearer unknown-token\r\nExpect: 100-continue\r\n"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_->port());
    connection.send(c.head + c.some_body);
    ASSERT_TRUE(connection.read_to_end());
    EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 401 Unauthorized\r\n")) << connection.received();
    EXPECT_NE(connection.received().find(challenge), std::string::npos) << connection.received();
    EXPECT_NE(connection.received().find("Connection: close"), std::string::npos) << connection.received();
  }
  // Without a body the connection stays open for the next request.
  auto two = send("GET /mcp HTTP/1.1\r\nHost: localhost\r\n\r\n" + request("GET", "/healthz"));
  EXPECT_EQ(two.status, 401u);
  EXPECT_TRUE(two.body.ends_with("\r\n\r\nok")) << two.body;
}

// The bodies an account sends are its own part of the bodies being
// received: past what the rule leaves it, 429 at once with Retry-After and
// the connection closed, while another account's body is read.
TEST_F(Bearer, AnAccountPastItsPartOfTheBodiesIsAnswered429) {
  constexpr std::size_t kKiB = 1024;
  options_.admission.reading_bytes = 1024 * kKiB;
  start("https://mcp.example.com");
  std::int64_t account = 0, other_account = 0;
  const std::string token = issue_token(account), other = issue_token(other_account);
  const std::string json = "Content-Type: application/json\r\nAuthorization: Bearer ";
  RawConnection held(server_->port());
  // Past 256 KiB it is handed the rest of its declared length: 300 KiB.
  held.send(post_head("/mcp", 300 * kKiB, json + token + "\r\n") + std::string(260 * kKiB, ' '));
  ASSERT_TRUE(eventually([&] { return server_->receiving_bytes() == 300 * kKiB; })) << server_->receiving_bytes();
  // Alone it may hold half the bound: 212 KiB more.
  auto post = [&](const std::string& bearer, std::size_t size) {
    return send(post_head("/mcp", size, json + bearer + "\r\n") + std::string(size, ' '));
  };
  auto refused = post(token, 300 * kKiB);
  EXPECT_EQ(refused.status, 429u);
  EXPECT_EQ(refused.header("retry-after"), "1");
  EXPECT_EQ(refused.header("connection"), "close");
  EXPECT_EQ(refused.body, web::http::admission::refusal_text({web::http::admission::Bound::reading_bytes, web::http::admission::Side::holder, 0}));
  EXPECT_EQ(post(token, 100 * kKiB).body, fmt::format("mcp POST /mcp {}", account));
  // Another account, holding less, may reach half what stays free: 241 KiB.
  EXPECT_EQ(post(other, 200 * kKiB).body, fmt::format("mcp POST /mcp {}", other_account));
  held.send(std::string(40 * kKiB, ' '));
  ASSERT_TRUE(held.read_to_end());
  EXPECT_TRUE(held.received().ends_with(fmt::format("mcp POST /mcp {}", account))) << held.received();
}

TEST_F(Bearer, ChallengeDoesNotDoubleTheSlashOfTheBaseUrl) {
  start("https://mcp.example.com/base//");
  auto reply = send(request("GET", "/mcp"));
  EXPECT_EQ(reply.header("www-authenticate"),
            "Bearer resource_metadata=\"https://mcp.example.com/base/.well-known/oauth-protected-resource\", "
            "scope=\"offline_access\", error=\"invalid_token\"");
}

TEST_F(Bearer, DatabaseFailureAnswers500WithoutChallenge) {
  std::int64_t account = 0;
  const std::string live = issue_token(account);
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::auth_mw=error"), log::Format::Plain, sink);
  exec("DROP TABLE access_tokens");
  auto reply = send(request("POST", "/mcp", {"Authorization: Bearer " + live}, "{}"));
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.count("www-authenticate"), 0u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("access-token lookup failed"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("fetching valid access token: no such table: access_tokens"), std::string::npos)
      << sink->lines()[0];
}

TEST_F(Bearer, AReplayedCodeEndsTheTokensOfItsFirstRedemption) {
  const std::int64_t account = make_account("owner@example.com");
  ASSERT_TRUE(web::db::insert_authorization_code(pool(), web::crypto::sha256_hex("the-code"), client(), account,
                                                 "http://127.0.0.1/cb", "P2z9-HISyfGmQCy3zRro9mnHlNQpSqpAR_U0x5EiBdU",
                                                 std::nullopt, web::db::now_unix() + 600));
  const std::string exchange =
      "grant_type=authorization_code&code=the-code&client_id=client-1&redirect_uri=http%3A%2F%2F127.0.0.1%2Fcb"
      "&code_verifier=verifier-0123456789-abcdefghijklmnopqrstuvwxyz";
  const std::vector<std::string> form_type = {"Content-Type: application/x-www-form-urlencoded"};
  auto first = send(request("POST", "/token", form_type, exchange));
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto pair = nlohmann::json::parse(first.body);
  const std::string access = pair["access_token"], refresh = pair["refresh_token"];
  EXPECT_EQ(send(request("POST", "/mcp", {"Authorization: Bearer " + access}, "{}")).status, 200u);

  EXPECT_EQ(send(request("POST", "/token", form_type, exchange)).status, 400u);
  EXPECT_EQ(send(request("POST", "/mcp", {"Authorization: Bearer " + access}, "{}")).status, 401u);
  auto refreshed = send(request("POST", "/token", form_type,
                                "grant_type=refresh_token&client_id=client-1&refresh_token=" + refresh));
  EXPECT_EQ(refreshed.status, 400u);
  EXPECT_NE(refreshed.body.find("invalid_grant"), std::string::npos) << refreshed.body;
}

using HostOrigin = HttpServiceTest;

struct GuardCase {
  std::vector<std::string> headers;
  unsigned status;
  std::string body;  // "" for a request that passed
};

void run_guard_cases(HttpServiceTest& test, const std::string& token, const std::vector<GuardCase>& cases,
                     std::int64_t account) {
  for (const auto& c : cases) {
    auto headers = c.headers;
    headers.push_back("Authorization: Bearer " + token);
    SCOPED_TRACE(c.headers.empty() ? "none" : c.headers.front() + (c.headers.size() > 1 ? " | " + c.headers[1] : ""));
    auto reply = send_raw(test.server_port(), request("POST", "/mcp", headers, "{}"));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body.empty() ? fmt::format("mcp POST /mcp {}", account) : c.body);
  }
}

TEST_F(HostOrigin, HostAndOriginChecksWithoutPortInBaseUrl) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  const std::string bad_host = "Forbidden: Host header is not allowed";
  const std::string bad_origin = "Forbidden: Origin header is not allowed";
  run_guard_cases(*this, token,
                  {
                      {{"Host: localhost:5173"}, 200, ""},
                      {{"Host: LOCALHOST"}, 200, ""},
                      {{"Host: 127.0.0.1:1"}, 200, ""},
                      {{"Host: [::1]:8080"}, 200, ""},
                      {{"Host: mcp.example.com"}, 200, ""},
                      {{"Host: MCP.Example.COM:9999"}, 200, ""},
                      {{"Host: evil.example"}, 403, bad_host},
                      {{"Host: localhost.evil.example"}, 403, bad_host},
                      {{"Host: localhost:notaport"}, 400, "Bad Request: Invalid Host header"},
                      {{"Host: local/host"}, 400, "Bad Request: Invalid Host header"},
                      {{"Host: caf\xc3\xa9.example"}, 400, "Bad Request: Invalid Host header encoding"},
                      {{"Host: localhost", "Origin: https://mcp.example.com"}, 200, ""},
                      {{"Host: localhost", "Origin: HTTPS://MCP.EXAMPLE.COM:443"}, 200, ""},
                      {{"Host: localhost", "Origin: http://mcp.example.com"}, 403, bad_origin},
                      {{"Host: localhost", "Origin: https://mcp.example.com:8443"}, 403, bad_origin},
                      {{"Host: localhost", "Origin: https://evil.example"}, 403, bad_origin},
                      {{"Host: localhost", "Origin: null"}, 400, "Bad Request: Invalid Origin header"},
                      {{"Host: localhost", "Origin: https://mcp.example.com%00.x"}, 400,
                       "Bad Request: Invalid Origin header"},
                  },
                  account);
}

TEST_F(HostOrigin, BaseUrlWithPortRequiresThatPort) {
  start("https://mcp.example.com:8443/");
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  const std::string bad_host = "Forbidden: Host header is not allowed";
  run_guard_cases(*this, token,
                  {
                      {{"Host: mcp.example.com:8443"}, 200, ""},
                      {{"Host: mcp.example.com:9000"}, 403, bad_host},
                      {{"Host: mcp.example.com"}, 403, bad_host},
                      {{"Host: localhost:1234"}, 200, ""},
                      {{"Host: localhost", "Origin: https://mcp.example.com:8443"}, 200, ""},
                      {{"Host: localhost", "Origin: https://mcp.example.com"}, 403, "Forbidden: Origin header is not allowed"},
                  },
                  account);
}

TEST_F(HostOrigin, BearerComesFirstAndOtherMethodsAre405) {
  std::int64_t account = 0;
  const std::string token = issue_token(account);
  // Without a token a foreign host still gets the challenge.
  EXPECT_EQ(send(request("GET", "/mcp", {"Host: evil.example"})).status, 401u);
  auto put = send(request("PUT", "/mcp", {"Authorization: Bearer " + token}, "{}"));
  EXPECT_EQ(put.status, 405u);
  EXPECT_EQ(put.header("allow"), "GET, POST, DELETE");
  EXPECT_EQ(send(request("DELETE", "/mcp", {"Authorization: Bearer " + token})).body,
            fmt::format("mcp DELETE /mcp {}", account));
}

}  // namespace
}  // namespace orvane::testing
