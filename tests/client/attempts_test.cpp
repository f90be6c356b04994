// What a call puts on the wire when YouTrack fails it. Every request the HTTP
// library writes is one of the call's attempts, whoever sent it: curl sends a
// request again by itself when the pooled connection it went out on dies
// before any reply, and when an HTTP/2 server refuses its stream. A read
// still makes three attempts in all, a write one, however full the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/client.h"
#include "support/fake_youtrack.h"
#include "support/test_tls.h"

namespace orvane::client {
namespace {

using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using orvane::testing::TestCa;
using namespace std::chrono_literals;

constexpr int kFillingCalls = 10;

// Plain HTTP/1.1, or HTTP/2 over TLS as a proxy in front of YouTrack speaks it.
struct Upstream {
  explicit Upstream(bool http2) : yt(options(http2)) {}

  static FakeYouTrack::Options options(bool http2) {
    FakeYouTrack::Options o;
    if (http2) {
      o.tls = ca().issue({"127.0.0.1"});
      o.http2 = true;
    }
    return o;
  }
  static const TestCa& ca() {
    static const TestCa made = TestCa::create();
    return made;
  }

  // The client of a stdio server or a command: one pool of its own.
  Client client() const {
    ClientOptions options{.retry_pauses = {0ms, 0ms}};
    if (yt.base_url().starts_with("https:")) options.trusted_certificates_pem = ca().certificate_pem();
    auto made = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
    EXPECT_TRUE(made) << made.error().to_string();
    return *made;
  }

  FakeYouTrack yt;
};

// Ten reads at once, as a busy stdio server makes them, whose connections
// then stay idle in the pool. Over HTTP/1.1 YouTrack holds each answer until
// all ten have arrived, so they take ten connections; HTTP/2 multiplexes
// them on one or a few.
void fill_pool(FakeYouTrack& yt, const Client& client, bool http2) {
  if (http2) {
    yt.on("GET", "/api/warm", Reply::json("[]").delayed(300ms));
  } else {
    struct Gate {
      std::mutex mutex;
      std::condition_variable all_in;
      int arrived = 0;
    };
    auto gate = std::make_shared<Gate>();
    yt.on("GET", "/api/warm", [gate](const RecordedRequest&) {
      std::unique_lock lock(gate->mutex);
      ++gate->arrived;
      gate->all_in.notify_all();
      gate->all_in.wait_for(lock, 30s, [&] { return gate->arrived == kFillingCalls; });
      return Reply::json("[]");
    });
  }
  std::atomic<int> ok{0};
  {
    std::vector<std::jthread> calls;
    for (int i = 0; i < kFillingCalls; ++i) calls.emplace_back([&] { ok += client.get_json("/api/warm").has_value(); });
  }
  ASSERT_EQ(ok.load(), kFillingCalls);
  if (!http2) {
    ASSERT_EQ(yt.connections(), static_cast<std::size_t>(kFillingCalls));
  }
}

// A read or a write of one issue: its error's message, none when it succeeded.
std::optional<std::string> call(const Client& client, bool write) {
  if (write) {
    auto written = client.post_ignore("/api/issues/A-1", nlohmann::ordered_json{{"summary", "x"}});
    return written ? std::nullopt : std::optional(written.error().message());
  }
  auto read = client.get_json("/api/issues/A-1");
  return read ? std::nullopt : std::optional(read.error().message());
}

std::size_t sent(const FakeYouTrack& yt, bool write) { return yt.requests(write ? "POST" : "GET", "/api/issues/A-1").size(); }

TEST(Attempts, AFailingYouTrackSeesEachAttemptOnce) {
  // As the reset meets curl reading or writing.
  constexpr const char* kReset = "Connection reset by peer|Broken pipe";
  constexpr const char* kEnded = "the server ended the request before any reply";
  struct Case {
    const char* name;
    bool http2;
    bool write;
    bool filled;  // by ten calls before
    Reply reply;
    std::size_t requests;
    const char* cause;  // a pattern found in the call's error
  } cases[] = {
      {"HTTP/1.1, a read on a fresh pool", false, false, false, Reply::reset(), 3, kReset},
      {"HTTP/1.1, a read on a filled pool", false, false, true, Reply::reset(), 3, kReset},
      {"HTTP/1.1, a write on a filled pool", false, true, true, Reply::reset(), 1, kReset},
      {"HTTP/2, a read on a fresh pool", true, false, false, Reply::reset(), 3, kReset},
      {"HTTP/2, a read on a filled pool", true, false, true, Reply::reset(), 3, kReset},
      {"HTTP/2, a write on a filled pool", true, true, true, Reply::reset(), 1, kReset},
      {"HTTP/2, a read whose stream is refused", true, false, false, Reply::refuse(), 3, kEnded},
      {"HTTP/2, a write whose stream is refused", true, true, false, Reply::refuse(), 1, kEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upstream upstream(c.http2);
    FakeYouTrack& yt = upstream.yt;
    const Client client = upstream.client();
    if (c.filled) {
      fill_pool(yt, client, c.http2);
      // The ordinary read goes out on a pooled connection.
      const std::size_t opened = yt.connections();
      yt.on("GET", "/api/ok", Reply::json("[]"));
      ASSERT_TRUE(client.get_json("/api/ok"));
      EXPECT_EQ(yt.connections(), opened);
    }
    yt.on("GET", "/api/issues/{id}", c.reply);
    yt.on("POST", "/api/issues/{id}", c.reply);
    const auto failure = call(client, c.write);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(std::regex_search(*failure, std::regex(c.cause))) << *failure;
    EXPECT_EQ(sent(yt, c.write), c.requests);
  }
}

// A NAT or proxy that forgot the pool's idle connections costs a read one
// attempt, the next going out on a new connection; a write takes a new
// connection from the start.
TEST(Attempts, ConnectionsForgottenInThePoolCostOneAttempt) {
  struct Case {
    const char* name;
    bool http2;
    bool write;
    std::size_t requests;
  } cases[] = {
      {"HTTP/1.1, a read", false, false, 2},
      {"HTTP/1.1, a write", false, true, 1},
      {"HTTP/2, a read", true, false, 2},
      {"HTTP/2, a write", true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Upstream upstream(c.http2);
    FakeYouTrack& yt = upstream.yt;
    const Client client = upstream.client();
    fill_pool(yt, client, c.http2);
    yt.on("GET", "/api/issues/{id}", Reply::json(R"({"id":"1"})"));
    yt.on("POST", "/api/issues/{id}", Reply::json(R"({"id":"1"})"));
    yt.forget_open_connections();
    const auto failure = call(client, c.write);
    EXPECT_FALSE(failure) << *failure;
    EXPECT_EQ(sent(yt, c.write), c.requests);
  }
}

// A connection whose server answered 5xx is not kept for the next call: a
// failing YouTrack would otherwise leave a pool holding as many idle
// connections as calls ran at once, each dead once YouTrack closes it and
// held until the account's next call. An answer below 500 keeps it.
TEST(Attempts, AConnectionThatAnsweredAServerErrorIsNotKept) {
  struct Case {
    bool http2;
    int status;
    std::size_t connections;  // after two reads, one after the other (three attempts each on a 5xx)
  } cases[] = {
      {false, 200, 1}, {false, 404, 1}, {false, 500, 6}, {false, 503, 6},
      {true, 200, 1},  {true, 404, 1},  {true, 500, 6},  {true, 503, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.http2 ? "HTTP/2, " : "HTTP/1.1, ") << c.status);
    Upstream upstream(c.http2);
    FakeYouTrack& yt = upstream.yt;
    Client client = upstream.client();
    yt.on("GET", "/api/issues/{id}", c.status == 200 ? Reply::json(R"({"id":"1"})") : Reply::error(c.status));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(call(client, false).has_value(), c.status != 200);
    EXPECT_EQ(yt.connections(), c.connections);
  }
}

}  // namespace
}  // namespace orvane::client
