// Standard-input serving over pipes, in process: the handshake's outcomes,
// the log events of the sequence, concurrent calls answered whole, the bounds
// on calls and lines, and what stopping does to the calls in progress.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fmt/format.h>

#include "mcp/mcp_fixture.h"
#include "base/unique_fd.h"
#include "mcp/stdio.h"
#include "support/eventually.h"
#include "support/fake_youtrack.h"
#include "support/gathering.h"
#include "support/uncertain_writes.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;
using testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using namespace std::chrono_literals;

const std::string kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})";

// serve_stdio on a pair of pipes, run by an io_context of its own; the echo
// tools over a closed port unless told otherwise.
class PipeServer {
 public:
  // The bounds and graces come from `options`; its descriptors and routes
  // are the server's own. A request may wait ten minutes unless told
  // otherwise, so that no call held at the fake ends through its own limit,
  // or is tried again, while a slow machine runs the case.
  explicit PipeServer(const std::string& base_url = "http://127.0.0.1:1/",
                      OrvaneMcpServer::RouterFactory routes = &testing::echo_router, StdioOptions options = {},
                      std::chrono::milliseconds request_timeout = std::chrono::minutes(10)) {
    to_server_ = make_pipe().value();
    from_server_ = make_pipe().value();
    auto settings = config::Config::create(base_url, Secret(std::string(FakeYouTrack::kToken)));
    settings->request_timeout = request_timeout;
    options.in_fd = to_server_.read.get();
    options.out_fd = from_server_.write.get();
    options.routes = routes;
    result_ = boost::asio::co_spawn(io_, serve_stdio(std::move(*settings), options), boost::asio::use_future);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~PipeServer() {
    // Closing our read end first fails any write still blocked on a full pipe.
    from_server_.read.reset();
    close_input();
    for (auto& t : threads_) t.join();
  }

  void send(const std::string& line) { write(line + "\n"); }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(to_server_.write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    to_server_.write.reset();
  }
  // The next line the server wrote, or nothing after `timeout`.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_server_.read.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = ::read(from_server_.read.get(), chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  Status result() {
    EXPECT_EQ(result_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return result_.get();
  }
  // Whether serving has ended within `limit`.
  bool ended_within(std::chrono::milliseconds limit) {
    return result_.wait_for(limit) == std::future_status::ready;
  }

 private:
  boost::asio::io_context io_;
  Pipe to_server_;
  Pipe from_server_;
  std::future<Status> result_;
  std::vector<std::thread> threads_;
  std::string buffer_;
};

TEST(StdioServing, InputEndingBeforeInitializeFailsWithTheHint) {
  CapturedLog log;
  PipeServer server;
  server.close_input();
  Status result = server.result();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "connection closed: initialize request");
  EXPECT_TRUE(result.error().causes().empty());
  auto events = log.events();
  ASSERT_EQ(events.size(), 2u);  // no terminal warning: the input is a pipe
  EXPECT_EQ(events[0]["message"], "starting orvane-mcp on stdio");
  EXPECT_EQ(events[0]["instance"], "http://127.0.0.1:1/");
  EXPECT_EQ(events[1]["level"], "ERROR");
  EXPECT_THAT(events[1]["message"].get<std::string>(),
              ::testing::StartsWith("no MCP client is attached to stdin: the stdio transport reached EOF before"));
  EXPECT_THAT(events[1]["message"].get<std::string>(), HasSubstr("are not the cause here."));
}

TEST(StdioServing, OtherHandshakeFailuresLogNoHint) {
  CapturedLog log;
  PipeServer server;
  server.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})");
  Status result = server.result();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(),
            R"(expect initialized request, but received: {"jsonrpc":"2.0","id":3,"method":"tools/list"})");
  EXPECT_THAT(log.messages(), ElementsAre("starting orvane-mcp on stdio"));
}

TEST(StdioServing, ClosingAfterTheHandshakeSucceeds) {
  CapturedLog log;
  PipeServer server;
  server.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  server.send(kInit);
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  auto init = server.read_line();
  ASSERT_TRUE(init);
  EXPECT_EQ(ordered_json::parse(*init)["result"]["serverInfo"]["name"], "orvane-mcp");
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
  EXPECT_THAT(log.messages(), ElementsAre("starting orvane-mcp on stdio"));
}

// Calls run in parallel, and their answers come out whole, one line each,
// though each is far larger than a pipe's buffer, so that its write is
// split: YouTrack answers none of them before all of them wait on it at once.
TEST(StdioServing, ConcurrentCallsAreAnsweredWholeAndInParallel) {
  constexpr std::size_t kCalls = 12;
  constexpr std::size_t kNameBytes = 200000;
  // The full name of user "u{n}": kNameBytes of the n-th letter.
  auto name_of = [](int n) { return std::string(kNameBytes, static_cast<char>('a' + n)); };
  orvane::testing::Gathering gathering(kCalls, Reply::json("{}"));
  FakeYouTrack yt;
  yt.on("GET", "/api/users/{login}", [gather = gathering.handler(), name_of](const RecordedRequest& r) {
    Reply reply = gather(r);
    if (reply.status == 200) {
      const std::string login = r.capture("login");
      reply.body = ordered_json{{"id", "1-1"}, {"login", login}, {"fullName", name_of(std::stoi(login.substr(1)))}}.dump();
    }
    return reply;
  });
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router);
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  for (std::size_t id = 1; id <= kCalls; ++id)
    server.send(fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_user","arguments":{{"login":"u{}"}}}}}})",
        id, id));
  std::set<int> answered;
  for (std::size_t i = 0; i < kCalls; ++i) {
    auto line = server.read_line(3min);
    ASSERT_TRUE(line) << "answer " << i;
    auto answer = ordered_json::parse(*line, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << "answer " << i << " is not one whole JSON line";
    ASSERT_TRUE(answer.contains("result")) << line->substr(0, 300);
    const int id = answer["id"];
    answered.insert(id);
    EXPECT_THAT(answer["result"]["content"][0]["text"].get<std::string>(), HasSubstr(name_of(id))) << "answer " << id;
  }
  EXPECT_EQ(answered.size(), kCalls);
  EXPECT_EQ(gathering.most_held(), kCalls);
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
}

// 64 calls waiting on YouTrack at once over two threads: YouTrack answers
// none of them before all 64 wait on it at once, which they do only if no
// call holds a thread while it waits.
TEST(StdioServing, CallsWaitingOnYouTrackHoldNoThread) {
  constexpr std::size_t kCalls = 64;
  orvane::testing::Gathering gathering(kCalls, Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})"));
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", gathering.handler());
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router);
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  for (std::size_t id = 1; id <= kCalls; ++id)
    server.send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_current_user"}}}})", id));
  std::set<int> answered;
  for (std::size_t i = 0; i < kCalls; ++i) {
    auto line = server.read_line(3min);
    ASSERT_TRUE(line) << "answer " << i;
    auto answer = ordered_json::parse(*line);
    EXPECT_EQ(answer["result"]["isError"], false) << *line;
    answered.insert(answer["id"].get<int>());
  }
  EXPECT_EQ(answered.size(), kCalls);
  EXPECT_EQ(gathering.most_held(), kCalls);
  EXPECT_EQ(yt.requests("GET", "/api/users/me").size(), kCalls);
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
}

TEST(StdioServing, CallsStillRunningAtTheEndAreAnswered) {
  PipeServer server;
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  server.send(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"echo_read","arguments":{"text":"late","sleep_ms":200}}})");
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
  auto line = server.read_line(std::chrono::milliseconds(100));
  ASSERT_TRUE(line);
  EXPECT_EQ(ordered_json::parse(*line)["id"], 9);
}

std::string current_user_call(int id) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_current_user"}}}})", id);
}

// Lets the fake's held requests answer, one per permit; a request still held
// after two minutes answers anyway, so no test waits for ever.
class Gate {
 public:
  void open(int permits) {
    {
      std::lock_guard lock(mutex_);
      permits_ += permits;
    }
    opened_.notify_all();
  }
  orvane::testing::Reply pass() {
    std::unique_lock lock(mutex_);
    opened_.wait_for(lock, 2min, [this] { return permits_ > 0; });
    --permits_;
    return Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann","email":"a@x"})");
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int permits_ = 0;
};

// At its bound of calls in flight the server goes on reading: further calls
// wait their turn and a ping is answered at once. Only once the queue of
// waiting calls is full too does it stop reading: the ping sent after that
// is read once a call has ended, and so is answered after that call. In the
// end every request is answered, each call reaching YouTrack once.
TEST(StdioServing, AFloodOfCallsWaitsOnTheBoundsInFlightAndWaiting) {
  Gate gate;  // outlives the fake, whose threads may still wait on it
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", [&gate](const RecordedRequest&) { return gate.pass(); });
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router,
                    {.max_calls_in_flight = 2, .max_calls_waiting = 2});
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  for (int id = 1; id <= 4; ++id) server.send(current_user_call(id));
  server.send(R"({"jsonrpc":"2.0","id":10,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":10,"result":{}})");
  ASSERT_TRUE(orvane::testing::eventually([&] { return yt.requests("GET", "/api/users/me").size() == 2; }));
  server.send(current_user_call(5));
  server.send(R"({"jsonrpc":"2.0","id":11,"method":"ping"})");
  gate.open(1);
  auto first = server.read_line();
  ASSERT_TRUE(first);
  EXPECT_TRUE(ordered_json::parse(*first)["result"].contains("content")) << *first;
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":11,"result":{}})");
  std::set<int> answered{ordered_json::parse(*first)["id"].get<int>()};
  // Two at a time, each call held at YouTrack before it may pass.
  for (std::size_t held : {3u, 5u}) {
    ASSERT_TRUE(orvane::testing::eventually([&] { return yt.requests("GET", "/api/users/me").size() == held; }));
    gate.open(2);
    for (int i = 0; i < 2; ++i) {
      auto line = server.read_line();
      ASSERT_TRUE(line) << "answer " << i;
      EXPECT_TRUE(ordered_json::parse(*line)["result"].contains("content")) << *line;
      answered.insert(ordered_json::parse(*line)["id"].get<int>());
    }
  }
  EXPECT_EQ(answered, (std::set<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(yt.requests("GET", "/api/users/me").size(), 5u);
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
}

std::string cancellation(int id) {
  return fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id);
}

// At the bounds cancellations are still read, and reach running and waiting
// calls alike: a running call drops its YouTrack request, a waiting one never
// runs its tool and gives up its place in the queue, and none is answered.
// The log has each cancellation as what it is, no failure.
TEST(StdioServing, CancellationsReachRunningAndWaitingCalls) {
  CapturedLog log;
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", Reply::hang());
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router,
                    {.max_calls_in_flight = 2, .max_calls_waiting = 2});
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  auto requests = [&] { return yt.requests("GET", "/api/users/me").size(); };
  for (int id = 1; id <= 4; ++id) server.send(current_user_call(id));
  ASSERT_TRUE(orvane::testing::eventually([&] { return requests() == 2; }));
  // 3 waits; once 1 has stopped, 4 runs in its place.
  server.send(cancellation(3));
  server.send(cancellation(1));
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1 && requests() == 3; }));
  // The queue is full with 5 and 6; the cancelled 5 makes room for 7, so the
  // ping behind it is read.
  for (int id = 5; id <= 6; ++id) server.send(current_user_call(id));
  server.send(cancellation(5));
  server.send(current_user_call(7));
  server.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":8,"result":{}})");
  for (int id : {6, 7, 2, 4}) server.send(cancellation(id));
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 3; }));
  server.send(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":9,"result":{}})");
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
  EXPECT_EQ(server.read_line(1ms), std::nullopt);
  EXPECT_EQ(requests(), 3u);
  // 1, 2 and 4 ran and were cancelled; 3, 5, 6 and 7 never ran.
  std::multiset<std::string> outcomes;
  for (const auto& event : log.events()) {
    const std::string message = event["message"];
    if (message.starts_with("tool call")) outcomes.insert(event["level"].get<std::string>() + " " + message);
  }
  EXPECT_EQ(outcomes, (std::multiset<std::string>{"INFO tool call started", "INFO tool call started",
                                                  "INFO tool call started", "INFO tool call cancelled by the client",
                                                  "INFO tool call cancelled by the client",
                                                  "INFO tool call cancelled by the client"}));
}

// A call, or a request of another method, may not take the id of one in
// progress: refused at once, naming the id, it never reaches YouTrack, and
// the running call stays the one its id names, so cancelling the id stops
// it. Once cancelled, the id can be used again, and the end of serving cuts
// that call too: every call that reached YouTrack is dropped and no other
// request comes.
TEST(StdioServing, ACallReusingTheIdOfOneInProgressIsRefused) {
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", Reply::hang());
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router, {.end_grace = 0ms});
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  auto requests = [&] { return yt.requests("GET", "/api/users/me").size(); };
  server.send(current_user_call(7));
  ASSERT_TRUE(orvane::testing::eventually([&] { return requests() == 1; }));
  server.send(current_user_call(7));
  EXPECT_EQ(server.read_line(), id_in_use_response(7));
  server.send(R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
  EXPECT_EQ(server.read_line(), id_in_use_response(7));
  server.send(cancellation(7));
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }));
  server.send(current_user_call(7));
  ASSERT_TRUE(orvane::testing::eventually([&] { return requests() == 2; }));
  server.close_input();
  EXPECT_EQ(server.read_line(), cut_response(7));
  EXPECT_TRUE(server.result().has_value());
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 2; }));
  EXPECT_EQ(requests(), 2u);
}

bool listens_for_sigterm() {
  struct sigaction current{};
  return ::sigaction(SIGTERM, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

// A client that stops the server as soon as it has read the initialize
// answer: the listener is in place by then, and with nothing in progress
// serving ends at once, not after its grace (ten minutes here). Many runs,
// as the signal races the server's own steps just after the answer.
TEST(StdioServing, SigtermAsSoonAsTheInitializeAnswerIsReadEndsServing) {
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    PipeServer server("http://127.0.0.1:1/", &testing::echo_router, StdioOptions{.signal_grace = 10min});
    server.send(kInit);
    ASSERT_TRUE(server.read_line());
    ASSERT_TRUE(listens_for_sigterm());
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // Only a lost wake-up fails this: the grace alone would take minutes.
    const bool ended = server.ended_within(60s);
    // A second signal cuts the grace short, so that a failure does not hang.
    if (!ended) ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(server.result().has_value());
  }
}

// Calls still running or waiting when serving stops, at the end of the input
// or on SIGTERM, get their grace and are then cut: the running ones drop
// their YouTrack requests, the waiting ones never start, and each is answered
// that the server stopped before it ended, before serving ends. The calls
// the client cancelled, running or waiting, stay unanswered.
TEST(StdioServing, StoppingAnswersTheCallsItCutsAfterTheGrace) {
  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "SIGTERM" : "end of input");
    // Made before the fake and so ended after it: a server that does not cut
    // its calls still ends once the fake drops them, and the case fails
    // rather than hangs.
    std::optional<PipeServer> server;
    FakeYouTrack yt;
    yt.on("GET", "/api/users/me", Reply::hang());
    server.emplace(yt.base_url(), &OrvaneMcpServer::tool_router,
                   StdioOptions{.max_calls_in_flight = 2, .max_calls_waiting = 3, .signal_grace = 100ms,
                                .end_grace = 100ms});
    server->send(kInit);
    ASSERT_TRUE(server->read_line());
    auto requests = [&] { return yt.requests("GET", "/api/users/me").size(); };
    for (int id = 1; id <= 5; ++id) server->send(current_user_call(id));
    ASSERT_TRUE(orvane::testing::eventually([&] { return requests() == 2; }));
    // 1 stops and 3 runs in its place; 4 is cancelled while it waits.
    server->send(cancellation(1));
    server->send(cancellation(4));
    ASSERT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1 && requests() == 3; }));
    if (by_signal) {
      // The listener is in place before the handshake has been answered.
      ASSERT_TRUE(listens_for_sigterm());
      ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    } else {
      server->close_input();
    }
    ASSERT_TRUE(server->ended_within(60s));
    EXPECT_TRUE(server->result().has_value());
    std::set<int> answered;
    while (auto line = server->read_line(100ms)) {
      const int id = ordered_json::parse(*line)["id"];
      EXPECT_TRUE(answered.insert(id).second) << *line;
      EXPECT_EQ(*line, cut_response(id));
    }
    EXPECT_EQ(answered, (std::set<int>{2, 3, 5}));
    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 3; }));
    EXPECT_EQ(requests(), 3u);
  }
}

// A stop signal while the calls in progress have their grace, the one after
// the end of the input or the one after a first signal (Ctrl-C pressed
// twice), cuts them at once: each answered that the server stopped, and
// serving ends well. Both graces are far longer than the case waits.
TEST(StdioServing, ASignalDuringTheGraceCutsTheCallsAtOnce) {
  struct Case {
    const char* name;
    bool input_ends;  // else a first signal starts the grace
    int signal;
    const char* last_message;
  };
  const Case cases[] = {
      {"end of input, then SIGTERM", true, SIGTERM, "received shutdown signal, exiting"},
      {"end of input, then Ctrl-C", true, SIGINT, "received shutdown signal, exiting"},
      {"SIGTERM twice", false, SIGTERM, "received shutdown signal again, cutting the calls in progress"},
      {"Ctrl-C twice", false, SIGINT, "received shutdown signal again, cutting the calls in progress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    // Made before the fake and so ended after it, as above.
    std::optional<PipeServer> server;
    FakeYouTrack yt;
    yt.on("GET", "/api/users/me", Reply::hang());
    server.emplace(yt.base_url(), &OrvaneMcpServer::tool_router,
                   StdioOptions{.max_calls_in_flight = 1, .signal_grace = 10min, .end_grace = 10min});
    server->send(kInit);
    ASSERT_TRUE(server->read_line());
    // 1 runs and 2 waits its turn.
    server->send(current_user_call(1));
    server->send(current_user_call(2));
    ASSERT_TRUE(orvane::testing::eventually([&] { return yt.requests("GET", "/api/users/me").size() == 1; }));
    ASSERT_TRUE(orvane::testing::eventually(listens_for_sigterm));
    auto logged = [&](std::string_view message) {
      return orvane::testing::eventually([&] {
        auto messages = log.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
      });
    };
    auto messages = [&] { return fmt::format("{}", fmt::join(log.messages(), "\n")); };
    if (c.input_ends) {
      server->close_input();
      ASSERT_TRUE(logged("input ended, waiting for the calls in progress")) << messages();
    } else {
      ASSERT_EQ(::kill(::getpid(), c.signal), 0);
      ASSERT_TRUE(logged("received shutdown signal, exiting")) << messages();
    }
    ASSERT_EQ(::kill(::getpid(), c.signal), 0);
    // Only a hang fails this: the graces alone would take minutes.
    ASSERT_TRUE(server->ended_within(60s));
    EXPECT_TRUE(server->result().has_value());
    std::set<std::string> answers;
    while (auto line = server->read_line(100ms)) EXPECT_TRUE(answers.insert(*line).second) << *line;
    EXPECT_EQ(answers, (std::set<std::string>{cut_response(1), cut_response(2)}));
    EXPECT_TRUE(logged(c.last_message)) << messages();
    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }));
  }
}

// A ping of exactly `length` bytes.
std::string padded_ping(int id, std::size_t length) {
  std::string line = fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"ping")", id);
  line.append(length - line.size() - 1, ' ');
  line += '}';
  return line;
}

std::string pong(int id) { return fmt::format(R"({{"jsonrpc":"2.0","id":{},"result":{{}}}})", id); }

// A line longer than the bound is refused with -32600, before the handshake
// as after it, in one read or many, with or without a line end after it, and
// reading goes on with the next line. The refusal carries the line's
// top-level id wherever it stands, read from the bytes as they are dropped;
// a line whose only id is nested gets a null one. A line of exactly the
// bound is read.
TEST(StdioServing, LinesOverTheBoundAreRefusedWithTheirIds) {
  constexpr std::size_t kBound = 256;
  auto refused = [](std::string_view id) {
    return fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"error":{{"code":-32600,"message":"Invalid Request: line longer than 256 bytes"}}}})",
        id);
  };
  // The id after `padding` bytes of arguments.
  auto id_last = [](std::string_view id, std::size_t padding, bool nested = false) {
    return fmt::format(R"({{"jsonrpc":"2.0","method":"ping","params":{{"pad":"{}"{}}}{}}})", std::string(padding, 'p'),
                       nested ? fmt::format(R"(,"id":{})", id) : "", nested ? "" : fmt::format(R"(,"id":{})", id));
  };
  PipeServer server("http://127.0.0.1:1/", &testing::echo_router, {.max_line_bytes = kBound});
  server.send(padded_ping(1, kBound + 1));
  EXPECT_EQ(server.read_line(), refused("1"));
  server.send(kInit);
  auto init = server.read_line();
  ASSERT_TRUE(init);
  EXPECT_EQ(ordered_json::parse(*init)["id"], 0);
  server.send(padded_ping(2, kBound));
  EXPECT_EQ(server.read_line(), pong(2));
  server.send(padded_ping(3, kBound + 1) + "\n" + padded_ping(4, kBound));
  EXPECT_EQ(server.read_line(), refused("3"));
  EXPECT_EQ(server.read_line(), pong(4));
  // Far more than one read and than the pipe holds.
  server.send(padded_ping(5, 1 << 20) + "\n" + padded_ping(6, 64));
  EXPECT_EQ(server.read_line(), refused("5"));
  EXPECT_EQ(server.read_line(), pong(6));
  server.send(id_last(R"("eight")", 1 << 20));
  EXPECT_EQ(server.read_line(), refused(R"("eight")"));
  server.send(id_last("9", 1 << 20, true));
  EXPECT_EQ(server.read_line(), refused("null"));
  // A line is one message: one with more after it carries no id.
  server.send(padded_ping(11, kBound + 1) + std::string(1, '\0') + padded_ping(12, 64));
  EXPECT_EQ(server.read_line(), refused("null"));
  server.write(padded_ping(10, kBound + 1));
  server.close_input();
  EXPECT_EQ(server.read_line(), refused("10"));
  EXPECT_TRUE(server.result().has_value());
}

// A write whose reply is cut after its 2xx head, or comes after the
// request's limit, was sent once and may have been made: the answer says so,
// and what the call made before it, and nothing is sent again.
TEST(StdioServing, AWriteThatMayHaveBeenMadeSaysSo) {
  for (const auto& c : orvane::testing::uncertain_writes()) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    c.serve(yt, c.failing);
    PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router, {}, orvane::testing::kUncertainWriteLimit);
    server.send(kInit);
    ASSERT_TRUE(server.read_line());
    const ordered_json call{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                            {"params", {{"name", c.tool}, {"arguments", c.arguments}}}};
    server.send(call.dump());
    auto line = server.read_line(3min);
    ASSERT_TRUE(line);
    const ordered_json answer = ordered_json::parse(*line);
    EXPECT_TRUE(orvane::testing::answer_is_error(answer)) << *line;
    const std::string text = orvane::testing::answer_text(answer);
    for (const std::string& said : c.says) EXPECT_THAT(text, HasSubstr(fmt::format(fmt::runtime(said), fmt::arg("url", yt.base_url()))));
    EXPECT_EQ(orvane::testing::writes_seen(yt), c.writes);
    server.close_input();
    EXPECT_TRUE(server.result().has_value());
  }
}

// A line is one message: one holding a second after a NUL byte is answered
// once, as no JSON text, and the second is not served.
TEST(StdioServing, ALineHoldingMoreThanOneMessageIsAParseError) {
  PipeServer server;
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  server.send(std::string(R"({"jsonrpc":"2.0","id":1,"method":"ping"})") + '\0' +
              R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  server.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  server.close_input();
  EXPECT_FALSE(server.read_line(std::chrono::seconds(5)));
  EXPECT_TRUE(server.result().has_value());
}

// A cancelled call drops its YouTrack request and is never answered; a
// cancellation naming no call in progress changes nothing. The log has the
// cancellation at info, no warning.
TEST(StdioServing, CancelledCallsStopUnanswered) {
  CapturedLog log;
  FakeYouTrack yt;
  yt.on("GET", "/api/users/me", Reply::hang());
  PipeServer server(yt.base_url(), &OrvaneMcpServer::tool_router);
  server.send(kInit);
  ASSERT_TRUE(server.read_line());
  server.send(current_user_call(1));
  ASSERT_TRUE(orvane::testing::eventually([&] { return yt.requests("GET", "/api/users/me").size() == 1; }));
  for (std::string_view id : {"99", R"("1")", "1"})
    server.send(fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id));
  EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }));
  server.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(server.read_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  server.close_input();
  EXPECT_TRUE(server.result().has_value());
  EXPECT_EQ(server.read_line(1ms), std::nullopt);
  EXPECT_EQ(yt.requests("GET", "/api/users/me").size(), 1u);
  auto events = log.events();
  auto cancelled = std::find_if(events.begin(), events.end(),
                                [](const auto& e) { return e["message"] == "tool call cancelled by the client"; });
  ASSERT_NE(cancelled, events.end());
  EXPECT_EQ((*cancelled)["level"], "INFO");
  EXPECT_TRUE((*cancelled).contains("elapsed_ms"));
  for (const auto& event : events) EXPECT_NE(event["level"], "WARN") << event.dump();
}

// A search cancelled while it reads its issues' sprints stops there, whether
// its client withdrew it or serving stopped: no later issue's sprints are
// asked for, and the log says the call's end once, with no failed sprint
// read for each issue of the page.
TEST(StdioServing, ACancelledSearchReadsNoFurtherSprintsAndSaysSoOnce) {
  struct Case {
    const char* name;
    bool withdrawn;  // else the input ends and the grace runs out
    const char* ending;
  };
  const Case cases[] = {
      {"withdrawn by the client", true, "INFO tool call cancelled by the client"},
      {"cut at the end of serving", false, "WARN tool call cut before it ended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client's warnings too, where a failed sprint read would be.
    auto sink = std::make_shared<log::MemorySink>();
    log::ScopedLogger logger(*log::Filter::parse("orvane_mcp=info,orvane_client=warn"), log::Format::Json, sink);
    std::optional<PipeServer> server;
    FakeYouTrack yt;
    std::string page = "[";
    for (int i = 1; i <= 20; ++i) page += fmt::format(R"({}{{"idReadable":"A-{}","summary":"s"}})", i > 1 ? "," : "", i);
    yt.on("GET", "/api/issues", Reply::json(page + "]"));
    yt.on("GET", "/api/issues/{id}/sprints", Reply::hang());
    server.emplace(yt.base_url(), &OrvaneMcpServer::tool_router, StdioOptions{.end_grace = 100ms});
    server->send(kInit);
    ASSERT_TRUE(server->read_line());
    server->send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_issues"}})");
    auto sprint_reads = [&] {
      std::size_t n = 0;
      for (const auto& request : yt.journal()) n += request.path.ends_with("/sprints");
      return n;
    };
    ASSERT_TRUE(orvane::testing::eventually([&] { return sprint_reads() == 1; }));
    if (c.withdrawn) server->send(cancellation(1));
    server->close_input();
    ASSERT_TRUE(server->ended_within(60s));
    EXPECT_TRUE(server->result().has_value());
    if (c.withdrawn)
      EXPECT_EQ(server->read_line(1ms), std::nullopt);
    else
      EXPECT_EQ(server->read_line(), cut_response(1));
    EXPECT_TRUE(orvane::testing::eventually([&] { return yt.abandoned() == 1; }));
    EXPECT_EQ(sprint_reads(), 1u);
    std::vector<std::string> said;
    for (const auto& line : sink->lines()) {
      const auto event = ordered_json::parse(line);
      const std::string message = event["fields"]["message"];
      if (message.starts_with("tool call ") || message.starts_with("could not fetch"))
        said.push_back(event["level"].get<std::string>() + " " + message);
    }
    EXPECT_THAT(said, ElementsAre("INFO tool call started", c.ending));
  }
}

}  // namespace
}  // namespace orvane::mcp
