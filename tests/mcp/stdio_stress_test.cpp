// The built program on a YouTrack whose every request fails at once: a
// closed port, and a server that resets each connection before answering.
// A transfer then completes, and its call resumes on another thread and goes
// on, while the start that handed it over may still be returning; calls
// start on the stacks of calls just ended. Every call must still get its one
// error answer, and the program end with status 0. Over HTTPS, a port that
// answers every connection in plain HTTP fails each handshake at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/fake_youtrack.h"
#include "support/program.h"
#include "support/sanitizers.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// `calls` tool calls after the handshake, reads and deletes in turn: a read
// is retried after pauses (and so waits longest), a delete tried once (it
// ends at once and frees its stack for the next call). Half of them reads:
// no more than the calls that may run at once, so a run takes one round of
// pauses.
std::string calls_input(int calls) {
  std::string input =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n";
  for (int id = 1; id <= calls; ++id) {
    const char* tool = id % 2 == 0 ? "delete_issue" : "get_issue";
    input += fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"{}","arguments":{{"issue_id":"X-{}"}}}}}})"
        "\n",
        id, tool, id);
  }
  return input;
}

std::map<std::string, std::string> environment(const testing::TempHome& home) {
  std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"},
                                         {"HOME", home.path().string()},
                                         {"YOUTRACK_TOKEN", std::string(FakeYouTrack::kToken)},
                                         {"NO_COLOR", "1"}};
  // A sanitized program checks as strictly as the sanitized test that runs it.
  if (testing::kSanitized)
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env[name] = value;
  return env;
}

// Every request, the handshake (id 0) and the tool calls (ids 1 to `calls`),
// answered exactly once on whole lines, and every tool call's answer `failed`.
void expect_each_answered_once(const std::string& out, int calls,
                               const std::function<bool(const nlohmann::ordered_json&)>& failed) {
  std::vector<int> answers(calls + 1, 0);
  int failures = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    auto answer = nlohmann::ordered_json::parse(out.substr(start, end - start), nullptr, false);
    ASSERT_TRUE(answer.is_object()) << out.substr(start, end - start);
    const int id = answer.value("id", -1);
    ASSERT_TRUE(id >= 0 && id < static_cast<int>(answers.size())) << answer.dump();
    ++answers[id];
    if (id > 0 && failed(answer)) ++failures;
  }
  EXPECT_EQ(start, out.size()) << "a partial last line";
  for (int id = 0; id < static_cast<int>(answers.size()); ++id) EXPECT_EQ(answers[id], 1) << "id " << id;
  EXPECT_EQ(failures, calls) << out.substr(0, 2000);
}

TEST(McpStdioProgram, CallsFailingAtOnceAreEachAnsweredOnce) {
  constexpr int kCalls = 500;
  constexpr int kRuns = 2;
  FakeYouTrack yt;
  yt.on("GET", "/api/issues/{id}", Reply::reset());
  yt.on("DELETE", "/api/issues/{id}", Reply::reset());
  const std::string upstreams[] = {fmt::format("http://127.0.0.1:{}", testing::closed_port()), yt.base_url()};
  const std::string input = calls_input(kCalls);
  testing::TempHome home;
  for (const std::string& upstream : upstreams) {
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(fmt::format("{}, run {}", upstream, run));
      auto r = testing::run_program(ORVANE_BINARY, {"mcp", "stdio", "--base-url", upstream}, environment(home), input);
      ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
      expect_each_answered_once(r.out, kCalls, [](const nlohmann::ordered_json& answer) {
        return answer.contains("error") || answer["result"].value("isError", false);
      });
    }
  }
}

// Every call gets its one answer, the transport error of the handshake or,
// on a machine too busy to fail them within the input's grace (10 s), the
// cut; bench/failing_upstream.sh times the runs against that grace.
TEST(McpStdioProgram, CallsOnAnHttpsPortAnsweringPlainHttpAreEachAnsweredOnce) {
  constexpr int kCalls = 300;
  constexpr int kRuns = 3;
  FakeYouTrack::Options options;
  options.at_connect = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  FakeYouTrack yt(std::move(options));
  const std::string upstream = fmt::format("https://127.0.0.1:{}", yt.port());
  std::string input = calls_input(0);
  for (int id = 1; id <= kCalls; ++id)
    input += fmt::format(
        R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_issue","arguments":{{"issue_id":"X-{}"}}}}}})"
        "\n",
        id, id);
  testing::TempHome home;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(fmt::format("run {}", run));
    auto r = testing::run_program(ORVANE_BINARY, {"mcp", "stdio", "--base-url", upstream}, environment(home), input);
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 4000 ? r.err.size() - 4000 : 0);
    expect_each_answered_once(r.out, kCalls, [](const nlohmann::ordered_json& answer) {
      const std::string text = answer.dump();
      return text.find("SSL connect error") != std::string::npos ||
             text.find("the server stopped before the call ended") != std::string::npos;
    });
  }
}

}  // namespace
}  // namespace orvane
