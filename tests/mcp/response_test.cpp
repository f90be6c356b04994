// A tool call's response as the session and the HTTP transport write it:
// the bytes the envelope of a copied tree wrote, made without copies of the
// tool's text, and what building it holds.
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_room.h"
#include "mcp/mcp_fixture.h"
#include "mcp/server.h"
#include "mcp/session.h"
#include "mcp/stdio_transport.h"
#include "mcp/tools/issue_tools_fixture.h"
#include "support/heap_count.h"
#include "support/sanitizers.h"

namespace orvane::mcp {
namespace {

namespace heap_count = orvane::testing::heap_count;
using json::Json;

CallToolResult result_of(std::vector<std::string> texts, bool is_error = false) {
  CallToolResult result;
  result.texts = std::move(texts);
  result.is_error = is_error;
  return result;
}

// Every byte from 0 to 0x7f, and the bytes of a text past ASCII.
std::string awkward_bytes() {
  std::string all;
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  return all + "\"\\/ é 中文 😀 \u2028\u2029\ufeff";
}

TEST(ToolResultResponse, WritesTheBytesOfItsResultsTreeInItsEnvelope) {
  const std::string large = [] {
    std::string text;
    const std::string piece = awkward_bytes() + "\xff\xc3(\n";
    while (text.size() < 3 * 1024 * 1024) text += piece;
    return text;
  }();
  struct Case {
    const char* name;
    Json id;
    CallToolResult result;
  } cases[] = {
      {"an empty text", 1, result_of({""})},
      {"no text at all", 1, result_of({})},
      {"a pretty JSON text", 7, result_of({"{\n  \"echo\": \"a \\\"b\\\"\",\n  \"n\": [\n    1\n  ]\n}"})},
      {"every ASCII byte, quotes, backslashes and text past ASCII", 2, result_of({awkward_bytes()})},
      {"a lone continuation byte", 3, result_of({"a\x80z"})},
      {"a sequence cut short, last", 3, result_of({"ok \xe2\x82"})},
      {"a sequence cut short, inside", 3, result_of({"a\xe2\x82z\xf0\x9f\x98"})},
      {"an overlong form", 3, result_of({"\xc0\xaf"})},
      {"an encoded surrogate", 3, result_of({"\xed\xa0\x80"})},
      {"bytes that are never UTF-8", 3, result_of({"\xff\xfe\xf8"})},
      {"several texts, marked as an error", "call-\"1\"\n", result_of({"a", "\"b\"", ""}, true)},
      {"a negative id", -9, result_of({"x"})},
      {"an id past ASCII", "é\x01", result_of({"x"})},
      {"a large text of all of these", 9007199254740993ULL, result_of({large})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = result_response(c.id, to_json(c.result));
    EXPECT_EQ(tool_result_response(c.id, c.result), before);
  }
  // The bytes themselves, as clients have read them.
  EXPECT_EQ(*tool_result_response(7, result_of({"a\"b\\c\n\x01\x1f\x7f/é\xff"})),
            "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"content\":[{\"type\":\"text\",\"text\":"
            "\"a\\\"b\\\\c\\n\\u0001\\u001f\x7f/é\xef\xbf\xbd\"}],\"isError\":false}}");
  EXPECT_EQ(*tool_result_response("x", result_of({}, true)),
            R"({"jsonrpc":"2.0","id":"x","result":{"content":[],"isError":true}})");
}

// What building a response holds beside its texts is told to its room
// before it is spent; refused, nothing of it is built.
TEST(ToolResultResponse, TellsItsRoomWhatItHoldsBeforeItIsSpent) {
  if (orvane::testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  const std::string text = std::string(1024 * 1024, '"') + std::string(1024 * 1024, 'x');
  const std::size_t text_block = json::heap_block(text.size() + 1);
  std::optional<std::size_t> told;
  std::size_t taken = 0;
  {
    CallToolResult result = result_of({text});
    heap_count::watch(taken);
    std::optional<std::string> response = tool_result_response(1, std::move(result), [&](std::size_t bytes) {
      told = bytes;
      // The texts were held before: beyond them, the rest of what it told.
      taken = bytes - std::min(bytes, text_block);
      return true;
    });
    const heap_count::Seen seen = heap_count::stop();
    ASSERT_TRUE(response);
    ASSERT_TRUE(told);
    // But the few values of its envelope, made before it is counted and
    // counted in what it tells.
    constexpr std::size_t kEnvelope = 4096;
    EXPECT_LE(seen.most_untaken, kEnvelope) << "bytes in use before they were told";
    EXPECT_GE(*told + kEnvelope, text_block + static_cast<std::size_t>(seen.most));
    // Its texts and its own text, little more.
    EXPECT_LE(*told, text_block + json::heap_block(response->size() + 1) + 4096);
  }
  {
    CallToolResult result = result_of({text});
    heap_count::watch(taken = 0);
    std::optional<std::string> refused = tool_result_response(1, std::move(result), [](std::size_t) { return false; });
    const heap_count::Seen seen = heap_count::stop();
    EXPECT_FALSE(refused);
    EXPECT_LT(seen.most, 64 * 1024);
  }
}

// What `mcp stdio` writes of a tool call: the envelope of its result's tree,
// each line whole, whatever the text and however long.
TEST(ToolResultResponse, StdioWritesEachAnswerAsItsTreesEnvelope) {
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})";
  std::string large;
  while (large.size() < 300 * 1024) large += awkward_bytes();
  const std::vector<std::string> texts = {"", "plain", awkward_bytes(), large};
  std::vector<std::string> lines = {init};
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Json id = static_cast<int>(i + 2);
    lines.push_back(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"},
                         {"params", Json{{"name", "echo_read"}, {"arguments", Json{{"text", texts[i]}}}}}}
                        .dump());
    expected.push_back(result_response(id, to_json(CallToolResult::success(json::pretty(Json{{"echo", texts[i]}})))));
  }
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string written;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<std::size_t>(n));
  });
  {
    auto sink = FdLineSink::open(ends[1]);
    EXPECT_TRUE(sink);
    if (sink) {
      testing::InlineRunner runner;
      Session session(std::make_shared<const OrvaneMcpServer>(testing::echo_server()), *sink, runner);
      testing::ScriptedSource source(lines);
      EXPECT_TRUE(session.handshake(source));
      session.serve(source);
    }
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  std::vector<std::string> answers;
  for (std::size_t at = 0, end; (end = written.find('\n', at)) != std::string::npos; at = end + 1)
    answers.push_back(written.substr(at, end - at));
  ASSERT_EQ(answers.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(answers[i + 1], expected[i]) << "call " << i;
}

// A long line goes out where it is, its line end after it, not copied to
// add that end.
TEST(ToolResultResponse, StdioWritesALongLineWhereItIs) {
  if (orvane::testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::size_t read = 0;
  char last = 0;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
      read += static_cast<std::size_t>(n);
      last = buffer[n - 1];
    }
  });
  const std::string line(4 * 1024 * 1024, 'x');
  heap_count::Seen seen;
  {
    auto sink = FdLineSink::open(ends[1]);
    EXPECT_TRUE(sink);
    if (sink) {
      std::size_t taken = 0;
      heap_count::watch(taken);
      EXPECT_TRUE((*sink)->write_line(line));
      seen = heap_count::stop();
    }
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_EQ(read, line.size() + 1);
  EXPECT_EQ(last, '\n');
  EXPECT_LT(seen.most, 64 * 1024);
}

using issue_testing::IssueToolTest;
using orvane::testing::Reply;

// get_issue of an issue with 10,000 comments: its response is built beside
// its text without a copy of it, the one string it is written to as long
// as its text escaped.
TEST_F(IssueToolTest, TheResponseOfALargeAnswerIsBuiltWithoutCopiesOfItsText) {
  if (orvane::testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator is not counted";
  Json comments = Json::array();
  for (int i = 0; i < 10000; ++i)
    comments.push_back(Json{{"id", fmt::format("4-{}", i)},
                            {"created", 1700000000000 + i},
                            {"updated", 1700000000000 + i},
                            {"text", fmt::format("Comment {} says \"see the log\":\n\tline one\n\tline two é", i)},
                            {"author", Json{{"login", "ann"}, {"fullName", "Ann Example"}}}});
  yt.on("GET", "/api/issues/{id}", Reply::json(R"({"idReadable":"A-1","summary":"s","description":"d"})"));
  yt.collection("/api/issues/A-1/comments", comments.dump());
  for (const char* part : {"/api/issues/A-1/timeTracking/workItems", "/api/issues/A-1/sprints", "/api/issues/A-1/links"})
    yt.on("GET", part, Reply::json("[]"));
  std::string answer = text("get_issue", R"({"issue_id":"A-1"})");
  ASSERT_GT(answer.size(), 2'000'000u);
  ASSERT_NE(answer.find("\"4-9999\""), std::string::npos);
  const std::string expected = result_response(5, to_json(result_of({answer})));
  const std::size_t size = answer.size();
  std::size_t taken = 0;
  CallToolResult result = result_of({std::move(answer)});
  heap_count::watch(taken);
  std::optional<std::string> response = tool_result_response(5, std::move(result));
  const heap_count::Seen seen = heap_count::stop();
  ASSERT_TRUE(response);
  EXPECT_EQ(*response, expected);
  EXPECT_LE(static_cast<double>(seen.most), 1.5 * static_cast<double>(size))
      << "at most " << seen.most << " bytes beyond a text of " << size;
}

}  // namespace
}  // namespace orvane::mcp
