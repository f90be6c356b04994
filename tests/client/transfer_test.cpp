// The transfer engine under load, the two ways of waiting for it, and the
// bound on what a reply may hold in memory.
#include <sys/resource.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/fs.h"
#include "base/log.h"
#include "client/client.h"
#include "client/engine.h"
#include "client/suspend.h"
#include "support/descriptors.h"
#include "support/eventually.h"
#include "support/fake_youtrack.h"
#include "support/gathering.h"
#include "support/sanitizers.h"
#include "support/temp_home.h"

namespace orvane::client {
namespace {

namespace asio = boost::asio;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using namespace std::chrono_literals;

constexpr ClientOptions kNoPauses{.retry_pauses = {0ms, 0ms}};
// An attempt may wait on the fake far past the client's usual limit, so that
// no attempt times out on a slow machine and is tried again.
constexpr ClientOptions kPatient{.timeout = 10min, .retry_pauses = {0ms, 0ms}};

Client make_client(const FakeYouTrack& yt, ClientOptions options = kNoPauses) {
  auto c = Client::create(yt.base_url(), FakeYouTrack::kToken, options);
  EXPECT_TRUE(c) << c.error().to_string();
  return *c;
}

// Runs `calls` copies of `work` with run_suspendable on one thread; returns
// how many succeeded.
template <class F>
int run_on_one_thread(int calls, F work) {
  asio::io_context io(1);
  int ok = 0;
  for (int i = 0; i < calls; ++i)
    asio::co_spawn(io, run_suspendable(io.get_executor(), work), [&](std::exception_ptr e, bool r) {
      if (!e && r) ++ok;
    });
  io.run();
  return ok;
}

// 64 calls on one thread: YouTrack answers none of them before all 64 wait
// on it at once, which they do only if each waiting call gives the thread
// to the next.
TEST(TransferTest, SuspendedCallsShareOneThread) {
  FakeYouTrack yt;
  orvane::testing::Gathering gathering(64, Reply::json(R"({"id":"1"})"));
  yt.on("GET", "/api/slow", gathering.handler());
  const auto client = make_client(yt, kPatient);

  EXPECT_EQ(run_on_one_thread(64,
                              [&client] {
                                auto r = client.get_json("/api/slow");
                                return r && (*r)["id"] == "1";
                              }),
            64);
  EXPECT_EQ(gathering.most_held(), 64u);
  EXPECT_EQ(yt.requests("GET", "/api/slow").size(), 64u);
}

// A retry pause suspends too: 16 calls started on its thread once a call
// has gone into its pause run to their end while it pauses, the call having
// sent only its first attempt and ended no pause. Cancelled then, it ends at
// once. The test runs the thread by hand, so that the others start only once
// the call pauses, however slow the machine; a pause that held the thread
// would have ended before any of them started.
TEST(TransferTest, RetryPausesGiveTheThreadToOtherCalls) {
  FakeYouTrack yt;
  std::promise<void> answer;
  yt.on("GET", "/api/unavailable", [held = answer.get_future().share()](const RecordedRequest&) {
    held.wait();
    return Reply::error(503);
  });
  yt.on("GET", "/api/fast", Reply::json(R"({"id":"1"})"));
  const auto client = make_client(yt, kPatient);
  const auto pausing = make_client(yt, ClientOptions{.timeout = 10min, .retry_pauses = {30s, 30s}});
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_client::client=debug"), log::Format::Plain, sink);
  // Each pause that ends is followed by a "retrying GET" event.
  auto pauses_ended = [&sink] {
    const auto lines = sink->lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("retrying GET") != std::string::npos; });
  };
  asio::io_context io(1);
  auto cancellation = std::make_shared<Cancellation>();
  auto paused = asio::co_spawn(
      io, run_suspendable(io.get_executor(), [&pausing] { return pausing.get_json("/api/unavailable"); }, cancellation),
      asio::use_future);
  const bool arrived = orvane::testing::eventually([&] {
    io.poll();
    return !yt.requests("GET", "/api/unavailable").empty();
  });
  // Its 503 held back, the call now waits on its transfer and nothing else is ready.
  io.poll();
  answer.set_value();
  ASSERT_TRUE(arrived);
  // The 503 is the one thing that can come next: the call takes it on into its pause.
  io.run_one();
  constexpr int kOthers = 16;
  int ended = 0;
  std::size_t attempts_when_ended = 0;
  std::ptrdiff_t pauses_ended_when_ended = -1;
  for (int i = 0; i < kOthers; ++i)
    asio::co_spawn(io, run_suspendable(io.get_executor(), [&client] { return client.get_json("/api/fast").has_value(); }),
                   [&](std::exception_ptr e, bool r) {
                     if (e || !r || ++ended < kOthers) return;
                     attempts_when_ended = yt.requests("GET", "/api/unavailable").size();
                     pauses_ended_when_ended = pauses_ended();
                     cancellation->cancel();
                   });
  io.run();
  EXPECT_EQ(ended, kOthers);
  EXPECT_EQ(attempts_when_ended, 1u);
  EXPECT_EQ(pauses_ended_when_ended, 0);
  auto result = paused.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            fmt::format("transport error to {}/api/unavailable: the call was cancelled", yt.base_url()));
  EXPECT_EQ(yt.requests("GET", "/api/unavailable").size(), 1u);
}

TEST(TransferTest, SuspendableRunsVoidAndMoveOnlyWork) {
  asio::io_context io(1);
  bool ran = false;
  std::unique_ptr<int> moved;
  asio::co_spawn(io, run_suspendable(io.get_executor(), [&ran] { ran = true; }), asio::detached);
  asio::co_spawn(io, run_suspendable(io.get_executor(), [] { return std::make_unique<int>(7); }),
                 [&](std::exception_ptr, std::unique_ptr<int> v) { moved = std::move(v); });
  io.run();
  EXPECT_TRUE(ran);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(*moved, 7);
}

// Every part waits until all of them have started: that happens only if
// each runs on the pool while its coroutine's thread moves on to the next.
TEST(TransferTest, BlockingPartsRunAsideWhileTheirCoroutinesWait) {
  constexpr int kParts = 8;
  asio::thread_pool pool(kParts);
  std::mutex mutex;
  std::condition_variable all_started;
  int started = 0;
  auto part = [&] {
    std::unique_lock lock(mutex);
    ++started;
    all_started.notify_all();
    return all_started.wait_for(lock, 10s, [&] { return started == kParts; });
  };
  asio::io_context io(1);
  int together = 0;
  std::string failure;
  for (int i = 0; i < kParts; ++i)
    asio::co_spawn(io, run_suspendable(io.get_executor(), [&] { return run_blocking_part(pool, part); }),
                   [&](std::exception_ptr, bool r) { together += r; });
  asio::co_spawn(io, run_suspendable(io.get_executor(), [&] {
                   try {
                     run_blocking_part(pool, [] { throw std::runtime_error("disk gone"); });
                   } catch (const std::runtime_error& e) {
                     failure = e.what();
                   }
                 }),
                 asio::detached);
  io.run();
  EXPECT_EQ(together, kParts);
  EXPECT_EQ(failure, "disk gone");
  // Outside a coroutine the part runs in place.
  EXPECT_EQ(run_blocking_part(pool, [] { return std::this_thread::get_id(); }), std::this_thread::get_id());
}

// Each call's events stay inside its own span, though both calls take turns
// on one thread (YouTrack answers them only once both wait), and a blocking
// part logs inside the span of its call.
TEST(TransferTest, SuspendedCallsKeepTheirLogSpans) {
  FakeYouTrack yt;
  orvane::testing::Gathering gathering(2, Reply::json("[]"));
  yt.on("GET", "/api/slow", gathering.handler());
  const auto client = make_client(yt, kPatient);
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("test=info"), log::Format::Plain, sink);
  asio::thread_pool pool(1);
  std::atomic<int> calls{0};
  const int ended = run_on_one_thread(2, [&client, &pool, &calls] {
    const int n = ++calls;
    auto span = log::Span::open(log::Level::Info, "test", "call", {{"n", n}});
    auto entered = span.enter();
    const bool answered = client.get_json("/api/slow").has_value();
    log::info("test", "answered");
    run_blocking_part(pool, [] { log::info("test", "aside"); });
    log::info("test", "done");
    return answered;
  });
  EXPECT_EQ(ended, 2);
  EXPECT_EQ(gathering.most_held(), 2u);
  const auto lines = sink->lines();
  ASSERT_EQ(lines.size(), 6u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_NE(line.find("n=1") == std::string::npos, line.find("n=2") == std::string::npos);
  }
}

// 16 threads calling one client: YouTrack answers their first calls only
// once all 16 wait on it at once, so no call holds up another.
TEST(TransferTest, BlockingCallsFromManyThreadsRunTogether) {
  FakeYouTrack yt;
  orvane::testing::Gathering gathering(16, Reply::json("[1]"));
  yt.on("GET", "/api/slow", gathering.handler());
  const auto client = make_client(yt, kPatient);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2; ++i)
        if (auto r = client.get_json("/api/slow"); r && r->size() == 1) ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 32);
  EXPECT_EQ(gathering.most_held(), 16u);
  EXPECT_EQ(yt.requests("GET", "/api/slow").size(), 32u);
}

TEST(TransferTest, RetryPausesComeFromTheOptions) {
  EXPECT_EQ(ClientOptions{}.retry_pauses, (std::array{200ms, 800ms}));
  FakeYouTrack yt;
  yt.script("GET", "/api/x", {Reply::error(503), Reply::error(502), Reply::json("[]")});
  const auto client = make_client(yt, ClientOptions{.retry_pauses = {50ms, 150ms}});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(client.get_json("/api/x"));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

// A cancelled call stops where it waits (before its transfer, during it, or
// in a retry pause an hour long), ends once with a failure that is not
// retried, and drops the connection of a transfer under way. A cancellation
// after the call has ended changes nothing.
TEST(TransferTest, CancellationAbandonsTheWait) {
  struct Case {
    const char* name;
    Reply reply;
    bool cancel_at_once;
    std::size_t requests;
    std::size_t abandoned;
  };
  const Case cases[] = {
      {"before the transfer", Reply::hang(), true, 0, 0},
      {"during the transfer", Reply::hang(), false, 1, 1},
      {"in a retry pause", Reply::error(503), false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on("GET", "/api/x", c.reply);
    const auto client = make_client(yt, ClientOptions{.retry_pauses = {1h, 1h}});
    auto cancellation = std::make_shared<Cancellation>();
    if (c.cancel_at_once) cancellation->cancel();
    asio::io_context io(1);
    auto call = asio::co_spawn(
        io, run_suspendable(io.get_executor(), [&client] { return client.get_json("/api/x"); }, cancellation),
        asio::use_future);
    std::thread runner([&io] { io.run(); });
    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.journal().size() >= c.requests; }));
    cancellation->cancel();
    ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
    runner.join();
    auto result = call.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), fmt::format("transport error to {}/api/x: the call was cancelled", yt.base_url()));
    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == c.abandoned; }));
    EXPECT_EQ(yt.journal().size(), c.requests);
  }

  FakeYouTrack yt;
  yt.on("GET", "/api/x", Reply::json("[]"));
  const auto client = make_client(yt);
  auto cancellation = std::make_shared<Cancellation>();
  asio::io_context io(1);
  auto call = asio::co_spawn(io, run_suspendable(io.get_executor(), [&client] { return client.get_json("/api/x"); },
                                                 cancellation),
                             asio::use_future);
  io.run();
  cancellation->cancel();
  EXPECT_TRUE(call.get());
}

// A cancellation reaches a retry pause already under way, not only one that
// has yet to begin: the call posts the cancel to its own one thread just
// before pausing, so the cancel runs once the call has suspended there.
TEST(TransferTest, CancellationCutsAPauseUnderWay) {
  auto cancellation = std::make_shared<Cancellation>();
  asio::io_context io(1);
  auto call = asio::co_spawn(io,
                             run_suspendable(
                                 io.get_executor(),
                                 [&io, cancellation] {
                                   asio::post(io, [cancellation] { cancellation->cancel(); });
                                   const auto started = std::chrono::steady_clock::now();
                                   engine::pause(20s);
                                   return std::chrono::steady_clock::now() - started;
                                 },
                                 cancellation),
                             asio::use_future);
  std::thread runner([&io] { io.run(); });
  EXPECT_EQ(call.wait_for(10s), std::future_status::ready) << "the pause ran on";
  runner.join();
  EXPECT_LT(call.get(), 10s);
}

// Calls whose every attempt fails at once (a closed port, a YouTrack that
// resets each connection): a transfer or a pause then completes, and its call
// resumes on another thread and goes on, while the start that handed it over
// may still be returning. Suspended calls run on a pool of threads, each with
// a cancellation as the servers give one, a new call starting as one ends (on
// the stack just freed); blocking calls run from many threads. Each call ends
// once, with the transport error.
TEST(TransferTest, CallsFailingAtOnceEndOnceEach) {
  constexpr int kRounds = 2;
  constexpr int kSuspended = 1000;
  constexpr int kInFlight = 128;
  constexpr int kThreads = 8;
  constexpr int kBlockingEach = 10;
  FakeYouTrack yt;
  yt.on("GET", "/api/x", Reply::reset());
  const std::string upstreams[] = {fmt::format("http://127.0.0.1:{}", orvane::testing::closed_port()), yt.base_url()};
  for (const std::string& base : upstreams) {
    SCOPED_TRACE(base);
    // Pauses as short as they come: each is a wait of its own.
    auto client = Client::create(base, FakeYouTrack::kToken, ClientOptions{.retry_pauses = {1ms, 1ms}});
    ASSERT_TRUE(client) << client.error().to_string();
    const std::string url = base + "/api/x";
    auto failed_in_transport = [&client, &url] {
      auto r = client->get_with_retry(url, "*/*");
      return !r && r.error().as_transport() != nullptr;
    };
    for (int round = 0; round < kRounds; ++round) {
      std::atomic<int> ended{0}, failed{0}, started{0};
      asio::thread_pool pool(kThreads);
      std::function<void()> start_next = [&] {
        if (started++ >= kSuspended) return;
        asio::co_spawn(pool,
                       run_suspendable(pool.get_executor(), failed_in_transport, std::make_shared<Cancellation>()),
                       [&](std::exception_ptr e, bool r) {
                         ++ended;
                         if (!e && r) ++failed;
                         start_next();
                       });
      };
      for (int i = 0; i < kInFlight; ++i) start_next();
      pool.join();
      EXPECT_EQ(ended.load(), kSuspended);
      EXPECT_EQ(failed.load(), kSuspended);
    }
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < kBlockingEach; ++i) failed += failed_in_transport();
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), kThreads * kBlockingEach);
  }
}

// A call that meets the open-file limit says that, not that the server could
// not be reached or its name not resolved: a write (on a new connection
// always), a read of an origin with no connection kept, tried as often as
// reads are, and a read of a name curl's resolver thread would look up.
// Nothing reaches the server, and once descriptors are free the calls pass.
TEST(TransferTest, ACallAtTheOpenFileLimitSaysSo) {
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})"));
  yt.on("POST", "/api/issues", Reply::json(R"({"id":"2-1"})"));
  const Client numeric = make_client(yt);
  const std::string local = fmt::format("http://localhost:{}", yt.port());
  auto named = Client::create(local, FakeYouTrack::kToken, kNoPauses);
  ASSERT_TRUE(named) << named.error().to_string();
  // Never looked up: the resolver fails to start before it would be.
  const std::string unresolved = "http://youtrack.invalid";
  auto to_resolve = Client::create(unresolved, FakeYouTrack::kToken, kNoPauses);
  ASSERT_TRUE(to_resolve) << to_resolve.error().to_string();
  // The transfer engine's own descriptors, made while there are some.
  ASSERT_TRUE(numeric.get_body("/api/users/me"));
  yt.clear_journal();
  struct Case {
    const char* name;
    std::function<ClientResult<std::string>()> call;
    std::string url;
    bool passes_once_freed;
  } cases[] = {
      {"a write", [&] { return numeric.post_body("/api/issues", "{}"); }, yt.base_url() + "/api/issues", true},
      {"a read", [&] { return named->get_body("/api/users/me"); }, local + "/api/users/me", true},
      {"a name to look up", [&] { return to_resolve->get_body("/api/users/me"); }, unresolved + "/api/users/me",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::DescriptorsTaken taken;
    ASSERT_EQ(taken.last_error(), EMFILE);
    auto starved = c.call();
    taken.release();
    ASSERT_FALSE(starved);
    EXPECT_EQ(starved.error().message(),
              "transport error to " + c.url +
                  ": out of file descriptors: this process has as many files open as its limit allows (512), so no "
                  "connection could be opened (Too many open files)");
    EXPECT_TRUE(yt.journal().empty());
    if (c.passes_once_freed) {
      EXPECT_TRUE(c.call());
    }
    yt.clear_journal();
  }
}

TEST(TransferTest, RepliesHeldInMemoryAreBounded) {
  constexpr std::size_t kLimit = 4096;
  const std::string at_limit(kLimit, 'a');
  const std::string limit_text = fmt::format("reply body exceeds the limit of {} bytes", kLimit);
  struct Case {
    const char* name;
    Reply reply;
    const char* outcome;  // "ok", "status" (whole body) or "limit"
  } cases[] = {
      {"2xx at the bound", Reply::text(200, at_limit), "ok"},
      {"404 body at the bound stays whole", Reply::text(404, at_limit), "status"},
      {"2xx past the bound", Reply::large(200, kLimit + 1), "limit"},
      {"chunked 2xx past the bound", Reply::large(200, 10 * kLimit, true), "limit"},
      {"404 past the bound", Reply::large(404, kLimit + 1), "limit"},
      {"503 past the bound is not retried", Reply::large(503, 10 * kLimit, true), "limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.on("GET", "/api/x", c.reply);
    const auto client = make_client(yt, ClientOptions{.retry_pauses = {0ms, 0ms}, .max_body_bytes = kLimit});
    auto r = client.get_with_retry(yt.base_url() + "/api/x", "*/*");
    EXPECT_EQ(yt.requests("GET", "/api/x").size(), 1u);
    const std::string_view outcome = c.outcome;
    if (outcome == "ok") {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->bytes, at_limit);
    } else if (outcome == "status") {
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().as_status(), nullptr) << r.error().message();
      EXPECT_EQ(r.error().as_status()->body, at_limit);
    } else {
      ASSERT_FALSE(r);
      ASSERT_NE(r.error().as_transport(), nullptr) << r.error().message();
      EXPECT_EQ(r.error().as_transport()->cause, limit_text);
    }
  }
}

TEST(TransferTest, DownloadsStreamIntoTheSink) {
  FakeYouTrack yt;
  yt.script("GET", "/api/files/1", {Reply::text(503, "busy"), Reply::large(200, 100'000, true, "image/png")});
  yt.on("GET", "/api/files/2", Reply::large(200, 100'000));
  const auto client = make_client(yt, ClientOptions{.retry_pauses = {0ms, 0ms}, .max_body_bytes = 1000});

  // Past the memory bound, and only the final 2xx body reaches the sink.
  std::string received;
  auto file = client.download_to("/api/files/1", [&](std::string_view chunk) {
    received.append(chunk);
    return true;
  });
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(file->url, yt.base_url() + "/api/files/1");
  EXPECT_EQ(file->content_type, "image/png");
  EXPECT_EQ(file->size, 100'000u);
  EXPECT_EQ(received, std::string(100'000, 'x'));

  // A sink that refuses ends the transfer at once, without another attempt.
  auto refused = client.download_to("/api/files/2", [](std::string_view) { return false; });
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().as_transport(), nullptr) << refused.error().message();
  EXPECT_EQ(yt.requests("GET", "/api/files/2").size(), 1u);
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// A sanitizer's own shadow memory dwarfs the figure.
constexpr bool kMeasuresMemory = !orvane::testing::kSanitized;

TEST(TransferTest, HugeRepliesStayOutOfMemory) {
  FakeYouTrack yt;
  yt.on("GET", "/api/tags", Reply::large(200, 300ull << 20, true));
  yt.on("GET", "/api/files/big", Reply::large(200, 50ull << 20));
  const auto client = make_client(yt, ClientOptions{.timeout = 60s, .retry_pauses = {0ms, 0ms}});

  auto tags = client.get_json("/api/tags?fields=id");
  ASSERT_FALSE(tags);
  EXPECT_EQ(tags.error().as_transport()->cause, "reply body exceeds the limit of 67108864 bytes");

  orvane::testing::TempHome home;
  const auto destination = home.path() / "big.bin";
  fs::ReplacementFile out(destination, 0644);
  auto file = client.download_to("/api/files/big", [&](std::string_view chunk) { return out.write(chunk).has_value(); });
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(std::filesystem::file_size(destination), 50u << 20);
  if (kMeasuresMemory) {
    EXPECT_LT(peak_rss_mib(), 100);
  }
}

}  // namespace
}  // namespace orvane::client
