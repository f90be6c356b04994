// HTTPS through the transfer engine: peers verified against the store the
// client is given (the system's, or a test CA's), and connections kept for
// the calls that make their requests one after another.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/client.h"
#include "client/pool_cache.h"
#include "client/suspend.h"
#include "support/eventually.h"
#include "support/fake_youtrack.h"
#include "support/test_tls.h"

namespace orvane::client {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;
using orvane::testing::TestCa;
using orvane::testing::TlsIdentity;
using namespace std::chrono_literals;

const TestCa& test_ca() {
  static const TestCa ca = TestCa::create();
  return ca;
}

ClientOptions trusting(const TestCa& ca) {
  ClientOptions options{.retry_pauses = {0ms, 0ms}};
  options.trusted_certificates_pem = ca.certificate_pem();
  return options;
}

FakeYouTrack serving(TlsIdentity identity) {
  FakeYouTrack::Options options;
  options.tls = std::move(identity);
  return FakeYouTrack(std::move(options));
}

TEST(Tls, PeersAreVerifiedAgainstTheGivenStore) {
  const TestCa other = TestCa::create("another CA");
  struct Case {
    const char* name;
    TlsIdentity identity;
    bool system_store;  // the system's store instead of the test CA alone
    const char* refusal;  // nullptr: accepted
  } cases[] = {
      {"trusted", test_ca().issue({"127.0.0.1"}), false, nullptr},
      {"of an unknown CA", other.issue({"127.0.0.1"}), false, "unable to get local issuer certificate"},
      {"for another name", test_ca().issue({"yt.example.com"}), false, "127.0.0.1"},
      {"expired", test_ca().issue({"127.0.0.1"}, -48h, -24h), false, "certificate has expired"},
      {"not yet valid", test_ca().issue({"127.0.0.1"}, 24h, 48h), false, "certificate is not yet valid"},
      {"of a CA the system does not know", test_ca().issue({"127.0.0.1"}), true,
       "unable to get local issuer certificate"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt = serving(c.identity);
    yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})"));
    ASSERT_TRUE(yt.base_url().starts_with("https://"));
    ClientOptions options = trusting(test_ca());
    if (c.system_store) options.trusted_certificates_pem.reset();
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
    ASSERT_TRUE(client) << client.error().to_string();
    // Twice: the second on a connection kept, or a new one verified again.
    for (int i = 0; i < 2; ++i) {
      auto body = client->get_body("/api/users/me");
      if (!c.refusal) {
        ASSERT_TRUE(body) << body.error().message();
        EXPECT_EQ(*body, R"({"login":"ann"})");
        continue;
      }
      ASSERT_FALSE(body);
      ASSERT_TRUE(body.error().as_transport()) << body.error().message();
      EXPECT_NE(body.error().message().find(c.refusal), std::string::npos) << body.error().message();
    }
    // Nothing, the token least of all, reached a peer that was refused.
    EXPECT_EQ(yt.journal().size(), c.refusal ? 0u : 2u);
  }
}

TEST(Tls, AStoreWithoutCertificatesIsRefusedWhenTheClientIsMade) {
  ClientOptions options;
  options.trusted_certificates_pem = "not a certificate";
  EXPECT_FALSE(Client::create("https://127.0.0.1:1", FakeYouTrack::kToken, options));
}

// Calls that each make their requests one after another, more of them than
// curl would keep connections for by its own count (four per transfer
// running): a connection is opened for each call at most, never again
// between two of its requests.
TEST(Tls, CallsMakingRequestsInTurnKeepTheirConnections) {
  constexpr int kCalls = 50;
  constexpr int kRequests = 20;
  for (bool tls : {false, true}) {
    for (bool suspending : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", tls ? "https" : "http", suspending ? "suspending" : "blocking"));
      FakeYouTrack::Options yt_options;
      if (tls) yt_options.tls = test_ca().issue({"127.0.0.1"});
      FakeYouTrack yt(std::move(yt_options));
      yt.on("GET", "/api/issues/{id}", [](const testing::RecordedRequest& r) {
        // Some calls wait, so that fewer transfers run than calls are made.
        return Reply::json(R"({"id":"1"})").delayed(r.capture("id").ends_with('0') ? 5ms : 0ms);
      });
      auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()));
      ASSERT_TRUE(client) << client.error().to_string();
      std::atomic<int> ok{0};
      auto call = [&, client = *client](int id) {
        for (int i = 0; i < kRequests; ++i)
          if (client.get_body(fmt::format("/api/issues/{}-{}", id, i))) ++ok;
        return true;
      };
      if (suspending) {
        asio::io_context io(1);
        for (int id = 0; id < kCalls; ++id)
          asio::co_spawn(io, run_suspendable(io.get_executor(), [&call, id] { return call(id); }),
                         [](std::exception_ptr, bool) {});
        io.run();
      } else {
        std::vector<std::jthread> threads;
        for (int id = 0; id < kCalls; ++id) threads.emplace_back([&call, id] { call(id); });
      }
      EXPECT_EQ(ok.load(), kCalls * kRequests);
      EXPECT_LE(yt.connections(), static_cast<std::size_t>(kCalls));
    }
  }
}

// A call given up while YouTrack holds its answer, cancelled or out of time
// at the client, ends at YouTrack at once, with no later request on the pool
// to carry the news, over HTTP/2 (as a proxy in front of YouTrack speaks it)
// as over HTTP/1.1; the next call then goes on a new connection.
TEST(Tls, ACallGivenUpEndsAtYouTrackAtOnce) {
  struct Case {
    const char* name;
    bool http2;
    bool cancelled;  // else out of time
  } cases[] = {
      {"HTTP/2, cancelled", true, true},
      {"HTTP/2, out of time", true, false},
      {"HTTP/1.1, cancelled", false, true},
      {"HTTP/1.1, out of time", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack::Options yt_options;
    yt_options.tls = test_ca().issue({"127.0.0.1"});
    yt_options.http2 = c.http2;
    FakeYouTrack yt(std::move(yt_options));
    yt.on("GET", "/api/slow", Reply::hang());
    yt.on("GET", "/api/fast", Reply::json("[]"));
    ClientOptions options = trusting(test_ca());
    if (!c.cancelled) options.timeout = 300ms;
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
    ASSERT_TRUE(client) << client.error().to_string();

    auto cancellation = std::make_shared<Cancellation>();
    asio::io_context io(1);
    auto call = asio::co_spawn(io,
                               run_suspendable(
                                   io.get_executor(),
                                   [&client, url = yt.base_url() + "/api/slow"] {
                                     return client->get_once(url, "application/json");
                                   },
                                   cancellation),
                               asio::use_future);
    std::thread runner([&io] { io.run(); });
    ASSERT_TRUE(orvane::testing::eventually([&] { return yt.journal().size() == 1; }));
    if (c.cancelled) cancellation->cancel();
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    runner.join();
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find(c.cancelled ? "the call was cancelled" : "Timeout was reached"),
              std::string::npos)
        << result.error().message();

    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }, 5s)) << "YouTrack still answers";
    ASSERT_TRUE(client->get_body("/api/fast"));
    EXPECT_EQ(yt.connections(), 2u);
  }
}

// Over HTTP/2, a call given up while another call's stream shares its
// connection leaves that connection to the other call, whose reply comes and
// carries the reset along.
TEST(Tls, ACallGivenUpLeavesItsConnectionToTheOtherStreams) {
  FakeYouTrack::Options yt_options;
  yt_options.tls = test_ca().issue({"127.0.0.1"});
  yt_options.http2 = true;
  FakeYouTrack yt(std::move(yt_options));
  yt.on("GET", "/api/slow", Reply::hang());
  yt.on("GET", "/api/later", Reply::json("[]").delayed(500ms));
  yt.on("GET", "/api/fast", Reply::json("[]"));
  auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()));
  ASSERT_TRUE(client) << client.error().to_string();
  ASSERT_TRUE(client->get_body("/api/fast"));  // the connection both calls share

  auto cancellation = std::make_shared<Cancellation>();
  asio::io_context io(1);
  auto given_up = asio::co_spawn(io,
                                 run_suspendable(
                                     io.get_executor(), [&client] { return client->get_body("/api/slow"); },
                                     cancellation),
                                 asio::use_future);
  auto other = asio::co_spawn(
      io, run_suspendable(io.get_executor(), [&client] { return client->get_body("/api/later"); }),
      asio::use_future);
  std::thread runner([&io] { io.run(); });
  ASSERT_TRUE(orvane::testing::eventually([&] { return yt.journal().size() == 3; }));
  cancellation->cancel();
  ASSERT_EQ(given_up.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  runner.join();
  EXPECT_FALSE(given_up.get());
  EXPECT_TRUE(other.get());
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }, 5s));
  EXPECT_EQ(yt.connections(), 1u);
}

// Clients made one after another for one owner (a hosted call each) share
// its kept pool, so they reuse one TLS connection; a rebinding to another
// server, an idle spell and the bound each give a fresh pool.
TEST(Tls, ClientsMadeInTurnOnAKeptPoolReuseItsConnection) {
  FakeYouTrack yt = serving(test_ca().issue({"127.0.0.1"}));
  yt.on("GET", "/api/issues/{id}", [](const testing::RecordedRequest&) { return Reply::json(R"({"id":"1"})"); });
  PoolCache pools(2, std::chrono::minutes(5));
  const auto t0 = PoolCache::Clock::now();
  for (int i = 0; i < 10; ++i) {
    auto pool = pools.pool_for(1, yt.base_url(), t0 + std::chrono::seconds(i));
    ASSERT_TRUE(pool);
    auto client = Client::create(yt.base_url(), FakeYouTrack::kToken, trusting(test_ca()), *pool);
    ASSERT_TRUE(client) << client.error().to_string();
    ASSERT_TRUE(client->get_body(fmt::format("/api/issues/{}", i)));
  }
  EXPECT_EQ(yt.connections(), 1u);

  const auto kept = *pools.pool_for(1, yt.base_url(), t0);
  EXPECT_EQ(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(1)), kept);
  EXPECT_NE(*pools.pool_for(1, "https://127.0.0.1:1", t0 + std::chrono::minutes(1)), kept);
  const auto rebound = *pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(2));
  EXPECT_NE(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(8)), rebound);
  // Past the bound, the least recently used owner's pool goes.
  const auto first = *pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(9));
  const auto second = *pools.pool_for(2, yt.base_url(), t0 + std::chrono::minutes(10));
  pools.pool_for(3, yt.base_url(), t0 + std::chrono::minutes(11));
  EXPECT_EQ(*pools.pool_for(2, yt.base_url(), t0 + std::chrono::minutes(12)), second);
  EXPECT_NE(*pools.pool_for(1, yt.base_url(), t0 + std::chrono::minutes(12)), first);
}

}  // namespace
}  // namespace orvane::client
