// The session: handshake, the answers to every request method, tools/list
// and the shaping of tools/call answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "mcp/mcp_fixture.h"
#include "mcp/session.h"
#include "mcp/stdio.h"
#include "support/heap.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;
using testing::CapturedLog;
using testing::CapturingSink;
using testing::InlineRunner;
using testing::ScriptedSource;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Takes id 1, so requests that follow it in these tests count from 2. The client name in it is
// read back after the handshake.
const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"any-client","version":"9"}}})";

// Doubled braces are literal ones in a format string, and the outer object is closed only after
// the optional params. request(2, "ping") gives {"jsonrpc":"2.0","id":2,"method":"ping"}. Method
// and params go in unescaped, so params must already be JSON text.
std::string request(int id, std::string_view method, std::string_view params = "") {
  std::string out = fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"{}")", id, method);
  if (!params.empty()) out += fmt::format(R"(,"params":{})", params);
  return out + "}";
}

// One session over the echo server. The session is declared last because it is built from the
// three members above it. The inline runner finishes each tool call on the posting thread, so its
// answer is in the sink by the time serving returns.
struct Harness {
  std::shared_ptr<const ServerHandler> server = std::make_shared<const OrvaneMcpServer>(testing::echo_server());
  std::shared_ptr<CapturingSink> sink = std::make_shared<CapturingSink>();
  InlineRunner runner;
  Session session{server, sink, runner};

  // The handshake with `kInit`, then `lines`; the answers after the initialize response.
  std::vector<ordered_json> serve(std::vector<std::string> lines) {
    // The handshake consumes this first line and serving goes on from the same source, so callers
    // pass only what comes after it.
    lines.insert(lines.begin(), kInit);
    ScriptedSource source(std::move(lines));
    EXPECT_TRUE(session.handshake(source).has_value());
    session.serve(source);
    auto all = sink->messages();
    // Drops the initialize response, which the handshake wrote before any other answer in this
    // list.
    return {all.begin() + 1, all.end()};
  }
  // Uses EXPECT because ASSERT needs a function returning void. With no answer it returns null
  // JSON, since front() of an empty vector is undefined.
  ordered_json answer(const std::string& line) {
    auto answers = serve({line});
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? ordered_json() : answers.front();
  }
};

TEST(Handshake, OutcomesBeforeAndAtInitialize) {
  // `answers` counts the lines that reached the sink. A ping and then initialize gives 2, blank
  // lines add none, and a line that is not JSON gets an answer of its own without ending the
  // handshake. Any other request or notification ahead of initialize ends it with nothing written.
  struct Case {
    std::vector<std::string> lines;
    bool fail_writes;
    std::optional<std::string> error;  // none: the handshake succeeds
    bool initialize_eof;
    std::size_t answers;
  };
  const Case cases[] = {
      {{}, false, "connection closed: initialize request", true, 0},
      {{request(7, "ping")}, false, "connection closed: initialize request", true, 1},
      {{request(7, "ping"), kInit}, false, std::nullopt, false, 2},
      {{"", "  ", kInit}, false, std::nullopt, false, 1},
      {{"not json", kInit}, false, std::nullopt, false, 2},
      {{request(2, "tools/list")}, false,
       R"(expect initialized request, but received: {"jsonrpc":"2.0","id":2,"method":"tools/list"})", false, 0},
      {{R"({"jsonrpc":"2.0","method":"notifications/initialized"})", kInit}, false,
       R"(expect initialized request, but received: {"jsonrpc":"2.0","method":"notifications/initialized"})", false,
       0},
      {{kInit}, true, "Send message error Broken pipe, when sending initialize response", false, 0},
      {{request(7, "ping"), kInit}, true, "Send message error Broken pipe, when sending pre-init ping response", false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(no input)" : c.lines.front());
    Harness h;
    // Set before the handshake so that its very first write fails, be it the ping answer or the
    // initialize response.
    h.sink->fail = c.fail_writes;
    ScriptedSource source(c.lines);
    auto outcome = h.session.handshake(source);
    if (c.error) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error().message(), *c.error);
      // Only input that ends before initialize counts as this kind of end; a wrong first message
      // or a failed write is an error of another sort.
      EXPECT_EQ(is_initialize_eof(outcome.error()), c.initialize_eof);
    } else {
      EXPECT_TRUE(outcome.has_value());
    }
    // Checked on failure as well: the sink keeps no refused line, so both broken-pipe rows expect
    // 0.
    EXPECT_EQ(h.sink->lines().size(), c.answers);
  }
}

TEST(Handshake, PingBeforeInitializeIsAnsweredAndInitializeNamesTheServer) {
  Harness h;
  // Id 0 is an ordinary id and must come back as 0, not be taken for an absent one.
  ScriptedSource source({request(0, "ping"), kInit});
  ASSERT_TRUE(h.session.handshake(source).has_value());
  auto answers = h.sink->messages();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], ordered_json::parse(R"({"jsonrpc":"2.0","id":0,"result":{}})"));
  const ordered_json& result = answers[1]["result"];
  EXPECT_EQ(answers[1]["id"], 1);
  // Ordered JSON keeps the members as they were written, so this pins their order as well as their
  // names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : result.items()) keys.push_back(k);
  EXPECT_THAT(keys, ElementsAre("protocolVersion", "capabilities", "serverInfo", "instructions"));
  EXPECT_EQ(result["protocolVersion"], "2025-06-18");
  EXPECT_EQ(result["capabilities"], ordered_json::parse(R"({"tools":{}})"));
  EXPECT_EQ(result["serverInfo"], ordered_json::parse(R"({"name":"orvane-mcp","version":"0.2.2"})"));
  EXPECT_EQ(result["instructions"], std::string(kInstructions));
  EXPECT_THAT(result["instructions"].get<std::string>(), HasSubstr("`apply_command` under `dry_run`"));
  EXPECT_EQ(h.session.client_info().get()["name"], "any-client");
}

// A version the server knows is echoed back. An unknown one such as 1999-01-01, or none at all, is
// answered with 2025-11-25 and logged as a warning, and the handshake still succeeds.
TEST(Handshake, ProtocolVersionNegotiation) {
  struct Case {
    std::string params;
    std::string answered;
    bool warned;
  };
  const Case cases[] = {
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05", false},
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26", false},
      {R"({"protocolVersion":"2025-11-25"})", "2025-11-25", false},
      {R"({"protocolVersion":"2026-07-28"})", "2026-07-28", false},
      {R"({"protocolVersion":"1999-01-01"})", "2025-11-25", true},
      {R"({})", "2025-11-25", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Created before the session so that it is already capturing when the handshake logs.
    CapturedLog log;
    Harness h;
    ScriptedSource source({request(1, "initialize", c.params)});
    ASSERT_TRUE(h.session.handshake(source).has_value());
    EXPECT_EQ(h.sink->messages().at(0)["result"]["protocolVersion"], c.answered);
    // The emptiness check must come first, as front() on an empty vector is undefined; the
    // supported versions may log nothing.
    const bool warned = !log.messages().empty() &&
                        log.messages().front() == "client requested unsupported protocol version; falling back to server default";
    EXPECT_EQ(warned, c.warned);
  }
}

TEST(Session, AnswersByMethod) {
  struct Case {
    std::string line;
    std::string answer;  // the whole response; empty: no answer at all
  };
  // Unknown methods get -32601 with the method's own name as the message, even one with spaces
  // like "No Such/Method". An id that is a string or an integer is returned as sent, while 1.5 or
  // an object is answered with null. Notifications and a stray response get no answer.
  const Case cases[] = {
      {request(2, "ping"), R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {request(3, "prompts/list"), R"({"jsonrpc":"2.0","id":3,"result":{"prompts":[]}})"},
      {request(4, "resources/list"), R"({"jsonrpc":"2.0","id":4,"result":{"resources":[]}})"},
      {request(5, "resources/templates/list"), R"({"jsonrpc":"2.0","id":5,"result":{"resourceTemplates":[]}})"},
      {request(6, "completion/complete", R"({"ref":{},"argument":{}})"),
       R"({"jsonrpc":"2.0","id":6,"result":{"completion":{"values":[]}}})"},
      {request(7, "prompts/get"), R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"prompts/get"}})"},
      {request(8, "logging/setLevel"),
       R"({"jsonrpc":"2.0","id":8,"error":{"code":-32601,"message":"logging/setLevel"}})"},
      {request(9, "tasks/list"), R"({"jsonrpc":"2.0","id":9,"error":{"code":-32601,"message":"tasks/list"}})"},
      {request(10, "No Such/Method"),
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"No Such/Method"}})"},
      {R"({"jsonrpc":"2.0","id":"abc","method":"ping"})", R"({"jsonrpc":"2.0","id":"abc","result":{}})"},
      {"{not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      // A line is one message: anything after it but white space is no JSON text.
      {request(2, "ping") + std::string(1, '\0') + request(3, "tools/list"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {request(2, "ping") + " \t", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      // Valid JSON that is no valid request: its id when it can be read.
      {R"({"id":1,"method":"ping"})", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":5})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":"q","params":{}})",
       R"({"jsonrpc":"2.0","id":"q","error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":7})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","method":"ping","params":"x"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {"5", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request"}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", ""},
      {R"({"jsonrpc":"2.0","id":5,"result":{}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each line gets a session of its own, so no row depends on what an earlier one did.
    Harness h;
    auto answers = h.serve({c.line});
    if (c.answer.empty()) {
      EXPECT_TRUE(answers.empty());
    } else {
      ASSERT_EQ(answers.size(), 1u);
      // Parsing and dumping the expected text removes differences of white space, while member
      // order still has to match.
      EXPECT_EQ(answers[0].dump(), ordered_json::parse(c.answer).dump());
    }
  }
}

TEST(Session, ToolsListIsSortedByNameAndIgnoresTheCursor) {
  Harness h;
  // The cursor names no page that exists; the full list must still come back, without a
  // nextCursor.
  auto answer = h.answer(request(2, "tools/list", R"({"cursor":"page-2"})"));
  const ordered_json& result = answer["result"];
  EXPECT_FALSE(result.contains("nextCursor"));
  std::vector<std::string> names;
  for (const auto& tool : result["tools"]) {
    names.push_back(tool["name"]);
    std::vector<std::string> keys;
    for (const auto& [k, v] : tool.items()) keys.push_back(k);
    EXPECT_THAT(keys, ElementsAre("name", "description", "inputSchema"));
    // The record's generated schema carries both a title and a description, so these checks show
    // that they are taken out before the schema is listed.
    EXPECT_FALSE(tool["inputSchema"].contains("title"));
    EXPECT_FALSE(tool["inputSchema"].contains("description"));
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
  }
  // The router's table has the order read, write, preview, so this order can only come from
  // sorting.
  EXPECT_THAT(names, ElementsAre("echo_preview", "echo_read", "echo_write"));
  // Index 1 is echo_read after sorting.
  EXPECT_EQ(result["tools"][1]["description"], "Echo the text back.");
}

TEST(Session, ToolsCallAnswers) {
  struct Case {
    std::string params;
    std::string answer;  // "result" or "error" member, as JSON
  };
  // Names must match exactly: a capital letter, a trailing space or a dropped last letter each
  // give "tool not found". With a `task` member the outcome depends on the name: a known tool
  // refuses with -32602, an unknown one gets -32603. An exception thrown by the logic becomes
  // -32603 with its own text.
  const Case cases[] = {
      {R"({"name":"echo_read","arguments":{"text":"hi"}})",
       R"({"result":{"content":[{"type":"text","text":"{\n  \"echo\": \"hi\"\n}"}],"isError":false}})"},
      // Arguments that do not decode: a successful answer marked as an error.
      {R"({"name":"echo_read","arguments":{}})",
       R"({"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `text`"}],"isError":true}})"},
      {R"({"name":"echo_read"})",
       R"({"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `text`"}],"isError":true}})"},
      {R"({"name":"echo_read","arguments":{"text":1}})",
       R"({"result":{"content":[{"type":"text","text":"failed to deserialize parameters: invalid type: expected a string at `text`"}],"isError":true}})"},
      {R"({"name":"Echo_read","arguments":{"text":"hi"}})", R"({"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"name":"echo_read ","arguments":{"text":"hi"}})", R"({"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"name":"echo_rea","arguments":{"text":"hi"}})", R"({"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"name":"echo_read","arguments":{"text":"hi"},"task":{"ttl":1000}})",
       R"({"error":{"code":-32602,"message":"Tool does not support task-based invocation"}})"},
      {R"({"name":"nope","arguments":{},"task":{}})",
       R"({"error":{"code":-32603,"message":"Task processing not implemented"}})"},
      // Failures of the tool's logic stay JSON-RPC errors, refusals included.
      {R"({"name":"echo_read","arguments":{"text":"hi","fail":"invalid"}})",
       R"({"error":{"code":-32602,"message":"text must not be empty"}})"},
      {R"({"name":"echo_read","arguments":{"text":"hi","fail":"internal"}})",
       R"({"error":{"code":-32603,"message":"HTTP 500 from x: boom"}})"},
      {R"({"name":"echo_read","arguments":{"text":"hi","fail":"throw"}})",
       R"({"error":{"code":-32603,"message":"unexpected exception"}})"},
      {R"({"arguments":{}})", R"({"error":{"code":-32602,"message":"invalid tools/call params: `name` must be a string"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Harness h;
    ordered_json answer = h.answer(request(5, "tools/call", c.params));
    EXPECT_EQ(answer["id"], 5);
    // With these two gone only "result" or "error" is left, so one dump compares the whole
    // outcome.
    answer.erase("jsonrpc");
    answer.erase("id");
    EXPECT_EQ(answer.dump(), ordered_json::parse(c.answer).dump());
  }
}

// Keeps every task without running it, as calls waiting their turn.
class HoldingRunner : public TaskRunner {
 public:
  // Ignores the cancellation and only stores the task, so the posting session goes on to read the
  // next line at once.
  void post(std::move_only_function<void()> task, std::shared_ptr<client::Cancellation>) override {
    tasks.push_back(std::move(task));
  }
  std::vector<std::move_only_function<void()>> tasks;
};

// Calls waiting for their turn keep their tool's decoded arguments and
// nothing of the line they came in: neither its text nor its tree, which for
// a list of empty objects is some twenty times the text. The bulk is in
// `_meta`, which no tool reads, or in an argument no record declares.
TEST(Session, WaitingCallsKeepNothingOfTheirLines) {
  constexpr int kCalls = 32;
  constexpr std::size_t kBulk = 64 * 1024;
  // Each empty object with its bracket or comma takes 3 characters. The loop stops at 65,535, and
  // the closing bracket makes exactly 65,536, or 64 KiB, holding 21,845 objects.
  std::string empties = "[{}";
  while (empties.size() + 4 <= kBulk) empties += ",{}";
  empties += "]";
  struct Case {
    const char* name;
    std::string params;
  };
  const Case cases[] = {
      {"in _meta", R"({"name":"echo_read","arguments":{"text":"hi"},"_meta":{"a":)" + empties + "}}"},
      {"in an undeclared argument", R"({"name":"echo_read","arguments":{"text":"hi","junk":)" + empties + "}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines{kInit};
    // Ids run from 2 to 33, since the initialize request has 1.
    for (int id = 2; id < 2 + kCalls; ++id) lines.push_back(request(id, "tools/call", c.params));
    auto sink = std::make_shared<CapturingSink>();
    HoldingRunner runner;
    {
      Session session(std::make_shared<const OrvaneMcpServer>(testing::echo_server()), sink, runner);
      ScriptedSource source(std::move(lines));
      // Measured once the source owns the lines, so their own text is part of the baseline and
      // only what the handshake and serving add is counted. The values are signed because the
      // difference of two unsigned sizes would wrap if the heap shrank.
      const auto before = static_cast<long long>(orvane::testing::heap_in_use());
      ASSERT_TRUE(session.handshake(source).has_value());
      session.serve(source);
      const long long held = static_cast<long long>(orvane::testing::heap_in_use()) - before;
      ASSERT_EQ(runner.tasks.size(), static_cast<std::size_t>(kCalls));
      // The bound is 32 × 65,536 / 2 = 1,048,576 bytes, or 32 KiB per call. Keeping only the text
      // of each line would already be twice that.
      EXPECT_LT(held, static_cast<long long>(kCalls * kBulk / 2)) << held / kCalls << " bytes per waiting call";
    }
    // The session and its source are destroyed by now, so each task must itself keep alive what it
    // needs to run and to write its answer.
    for (auto& task : runner.tasks) task();
    const auto answers = sink->messages();
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls + 1));
    for (int i = 1; i <= kCalls; ++i) {
      // Entry 0 is the initialize response, so entry 1 belongs to id 2, and the tasks answer in
      // the order they were posted.
      EXPECT_EQ(answers[i]["id"], i + 1);
      EXPECT_THAT(answers[i]["result"]["content"][0]["text"].get<std::string>(), HasSubstr("\"echo\": \"hi\""));
    }
  }
}

TEST(Session, UnknownTaskToolIsLogged) {
  // Has to exist before the call is served, since it captures only what is logged during its
  // lifetime.
  CapturedLog log;
  Harness h;
  h.answer(request(5, "tools/call", R"({"name":"nope","task":{}})"));
  // Demands exactly this one message, so an additional log event from the handshake or the call
  // would fail the test too.
  EXPECT_THAT(log.messages(), ElementsAre("Enqueueing task for tool call: nope"));
  EXPECT_EQ(log.events()[0]["level"], "INFO");
}

TEST(Session, ServingStopsOnceTheOutputIsGone) {
  Harness h;
  ScriptedSource source({kInit, request(2, "ping"), request(3, "ping")});
  ASSERT_TRUE(h.session.handshake(source).has_value());
  // Broken only after the handshake, so the initialize response gets through and the answer to
  // ping 2 is the first write to fail.
  h.sink->fail = true;
  h.session.serve(source);
  // The first failed write ends serving: the third line is never read.
  EXPECT_EQ(source.read_line().text, request(3, "ping"));
}

// Holds every task posted, to run when the test says.
struct HeldRunner : TaskRunner {
  // The cancellation is kept beside its task so that a test can see whether a call was stopped
  // before deciding to run it.
  struct Held {
    std::move_only_function<void()> task;
    std::shared_ptr<client::Cancellation> cancellation;
  };
  std::vector<Held> held;
  void post(std::move_only_function<void()> task, std::shared_ptr<client::Cancellation> cancellation) override {
    held.push_back({std::move(task), std::move(cancellation)});
  }
};

// Builds a notification, which has no id of its own. The request id is written as a number, so it
// can name call 7 but not call "7".
std::string cancellation_of(int id) {
  return fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})", id);
}

// Cutting serving answers every call in progress, running or waiting, that
// the server stopped before it ended, but the one its client cancelled and
// the one already answered; a call read after the cut is answered so at
// once. The calls' tasks, when they end, answer nothing more.
TEST(Session, ACutAnswersEveryCallInProgressOnce) {
  auto server = std::make_shared<const OrvaneMcpServer>(testing::echo_server());
  auto sink = std::make_shared<CapturingSink>();
  HeldRunner runner;
  Session session(server, sink, runner);
  const std::string echo = R"({"name":"echo_read","arguments":{"text":"hi"}})";
  // Calls 2 to 5 are posted in order and become held[0] to held[3]. The cancellation of 3 comes
  // last, when that call is already waiting.
  ScriptedSource before({kInit, request(2, "tools/call", echo), request(3, "tools/call", echo),
                         request(4, "tools/call", echo), request(5, "tools/call", echo), cancellation_of(3)});
  ASSERT_TRUE(session.handshake(before).has_value());
  session.serve(before);
  ASSERT_EQ(runner.held.size(), 4u);
  // Lets call 2 end and be answered before the cut, so that the cut has one finished call to leave
  // alone.
  runner.held[0].task();
  // The cut cancels the calls right away but hands back the writing of their answers as a
  // function, which the test runs later. The loop below therefore sees the cancellations before
  // any of those answers is asked for.
  std::function<void()> answers = session.cut();
  for (std::size_t i = 1; i < runner.held.size(); ++i) EXPECT_TRUE(runner.held[i].cancellation->cancelled());
  ScriptedSource after({request(6, "tools/call", echo)});
  session.serve(after);
  // Call 6 was read after the cut and must not be posted as a task, so the count stays at 4.
  EXPECT_EQ(runner.held.size(), 4u);
  answers();
  // Runs the tasks of calls 3, 4 and 5 late; whatever they do now must not add a line to the sink.
  for (std::size_t i = 1; i < runner.held.size(); ++i) runner.held[i].task();
  std::map<int, std::string> answered;
  for (const std::string& line : sink->lines()) {
    const int id = ordered_json::parse(line)["id"];
    // emplace reports false for an id already in the map, so a second answer to any call fails
    // here.
    EXPECT_TRUE(answered.emplace(id, line).second) << line;
  }
  EXPECT_EQ(answered.size(), 5u);  // the initialize answer, 2, 4, 5 and 6
  EXPECT_EQ(ordered_json::parse(answered[2])["result"]["isError"], false);
  EXPECT_FALSE(answered.contains(3));
  // Call 6 never became a task, yet it gets the same response as the two that were waiting.
  for (int id : {4, 5, 6}) EXPECT_EQ(answered[id], cut_response(id));
  EXPECT_EQ(cut_response(4),
            R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"the server stopped before the call ended"}})");
}

// How a call ends follows who stopped it first: the client (cancelled), its
// server (cut), its time running out (expired), or the end of its session.
TEST(CallsInProgress, AnEndingNamesWhoStoppedTheCallFirst) {
  using Ending = CallsInProgress::Ending;
  enum class Step { client_cancels, server_cuts, session_ends, time_runs_out };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    Ending ending;
  };
  // Where two steps follow each other, the first one decides: cancelled then cut ends as
  // cancelled, cut then cancelled ends as cut.
  const Case cases[] = {
      {"ran its course", {}, Ending::answer},
      {"cancelled by the client", {Step::client_cancels}, Ending::cancelled},
      {"cut by the server", {Step::server_cuts}, Ending::cut},
      {"cancelled, then cut", {Step::client_cancels, Step::server_cuts}, Ending::cancelled},
      {"cut, then cancelled", {Step::server_cuts, Step::client_cancels}, Ending::cut},
      {"its session ended", {Step::session_ends}, Ending::session_ended},
      {"cancelled, then its session ended", {Step::client_cancels, Step::session_ends}, Ending::cancelled},
      {"past its time", {Step::time_runs_out}, Ending::expired},
      {"past its time, then cancelled", {Step::time_runs_out, Step::client_cancels}, Ending::expired},
      {"cancelled, then past its time", {Step::client_cancels, Step::time_runs_out}, Ending::cancelled},
      {"cut, then past its time", {Step::server_cuts, Step::time_runs_out}, Ending::cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallsInProgress calls;
    auto cancellation = std::make_shared<client::Cancellation>();
    calls.begin(json::Json(7), cancellation);
    for (Step step : c.steps) {
      // The client's cancel goes in as the whole notification, while the server's cut and the
      // expiry act directly on the cancellation object and tell themselves apart by its cause.
      if (step == Step::client_cancels) calls.cancel(json::Json::parse(cancellation_of(7)));
      if (step == Step::server_cuts) cancellation->cancel();
      if (step == Step::session_ends) calls.end_session();
      if (step == Step::time_runs_out) cancellation->cancel(client::Cancellation::Cause::expired);
    }
    // end() both reports the ending and clears the entry. The size must be 0 in every row,
    // including those where a cancel or the session's end came first.
    EXPECT_EQ(calls.end(json::Json(7), cancellation), c.ending);
    EXPECT_EQ(calls.size(), 0u);
  }
  // The end of a session names the calls it cancelled; one begun after it
  // is cut at once.
  CallsInProgress calls;
  // The number 5 and the string "5" are entered as separate calls. Call 6 is cancelled before the
  // session ends, so it does not appear in the list of calls that the end stopped.
  for (const json::Json& id : {json::Json(5), json::Json("5"), json::Json(6)})
    calls.begin(id, std::make_shared<client::Cancellation>());
  calls.cancel(json::Json::parse(cancellation_of(6)));
  std::vector<json::Json> ended = calls.end_session();
  // Sorting makes the comparison independent of the order in which the ids are returned; the JSON
  // library orders numbers before strings, so 5 comes before "5".
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<json::Json>{json::Json(5), json::Json("5")}));
  auto late = std::make_shared<client::Cancellation>();
  // begin() reports the ended session and also triggers the cancellation, so a caller that looks
  // only at the cancellation stops as well.
  EXPECT_EQ(calls.begin(json::Json(8), late), CallsInProgress::Begun::session_ended);
  EXPECT_TRUE(late->cancelled());
  EXPECT_EQ(calls.end(json::Json(8), late), Ending::session_ended);
}

// A call may not take the id of one in progress: refused, it leaves the
// running call's entry in place, so that a cancellation of the id and the end
// of the session reach that call. An id is free again once its call has
// ended or been cancelled; 7 and "7" are two ids.
TEST(CallsInProgress, AnIdInProgressIsRefusedSoEveryCallStaysReachable) {
  using Begun = CallsInProgress::Begun;
  using Ending = CallsInProgress::Ending;
  CallsInProgress calls;
  auto first = std::make_shared<client::Cancellation>(), again = std::make_shared<client::Cancellation>();
  EXPECT_EQ(calls.begin(json::Json(7), first), Begun::entered);
  EXPECT_EQ(calls.begin(json::Json(7), again), Begun::id_in_use);
  // The refusal is told by the return value alone and leaves the second call's cancellation
  // untouched.
  EXPECT_FALSE(again->cancelled());
  auto text = std::make_shared<client::Cancellation>();
  EXPECT_EQ(calls.begin(json::Json("7"), text), Begun::entered);
  // Names the number 7, so only `first` is withdrawn and the call with the string id goes on.
  calls.cancel(json::Json::parse(cancellation_of(7)));
  EXPECT_TRUE(first->withdrawn());
  EXPECT_FALSE(text->cancelled());
  auto after_cancel = std::make_shared<client::Cancellation>();
  EXPECT_EQ(calls.begin(json::Json(7), after_cancel), Begun::entered);
  // The withdrawn call ending late leaves its successor's entry alone.
  EXPECT_EQ(calls.end(json::Json(7), first), Ending::cancelled);
  // The two left are the successor under 7 and the call under "7".
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls.end(json::Json("7"), text), Ending::answer);
  auto after_end = std::make_shared<client::Cancellation>();
  EXPECT_EQ(calls.begin(json::Json("7"), after_end), Begun::entered);
  std::vector<json::Json> ended = calls.end_session();
  std::sort(ended.begin(), ended.end());
  // By now 7 stands for `after_cancel` and "7" for `after_end`, the two calls that took over a
  // freed id.
  EXPECT_EQ(ended, (std::vector<json::Json>{json::Json(7), json::Json("7")}));
  EXPECT_TRUE(after_cancel->cancelled());
  EXPECT_TRUE(after_end->cancelled());
  // The message shows the id as JSON text, so a string id keeps its quotes and they appear escaped
  // inside the message.
  EXPECT_EQ(id_in_use_response(json::Json("7")),
            R"({"jsonrpc":"2.0","id":"7","error":{"code":-32600,"message":"Invalid Request: the id \"7\" is already )"
            R"(in use by a request in progress"}})");
}

// Calls cancelled while they wait their turn are never run, and so never
// end: they must leave nothing behind. 100,000 of them, beside one call that
// runs throughout, leave the count where it began.
TEST(CallsInProgress, CallsCancelledBeforeTheyRunLeaveNoEntry) {
  CallsInProgress calls;
  auto running = std::make_shared<client::Cancellation>();
  calls.begin(json::Json("running"), running);
  ASSERT_EQ(calls.size(), 1u);
  std::vector<std::shared_ptr<client::Cancellation>> waiting;
  for (int id = 1; id <= 100'000; ++id) {
    auto cancellation = std::make_shared<client::Cancellation>();
    // No end() follows for these calls, so cancel() itself has to remove the entry; otherwise the
    // count would reach 100,001.
    calls.begin(json::Json(id), cancellation);
    calls.cancel(json::Json::parse(cancellation_of(id)));
    EXPECT_TRUE(cancellation->withdrawn());
    // Keeps every ten-thousandth cancellation, ten in all. The last one belongs to id 100,000 and
    // is used again below.
    if (id % 10'000 == 0) waiting.push_back(std::move(cancellation));
  }
  EXPECT_EQ(calls.size(), 1u);
  // One that runs after all is still known as cancelled.
  EXPECT_EQ(calls.end(json::Json(100'000), waiting.back()), CallsInProgress::Ending::cancelled);
  // The call that ran throughout was not touched by the others' cancellations and still ends with
  // an ordinary answer.
  EXPECT_EQ(calls.end(json::Json("running"), running), CallsInProgress::Ending::answer);
  EXPECT_EQ(calls.size(), 0u);
}

}  // namespace
}  // namespace orvane::mcp
