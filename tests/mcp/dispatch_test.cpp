// The policy every tool call follows: client resolution, the dry-run rule of
// each mode, the log events and what is answered.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/mcp_fixture.h"

namespace orvane::mcp {
namespace {

using nlohmann::ordered_json;
using testing::CapturedLog;
using testing::echo_probe;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The refusal is compared in full, tool name included, so any change to its wording has to be made
// here too.
const std::string kRefusal =
    "`echo_read` is a read-only tool and never writes to YouTrack, so `dry_run` does not apply to it; call it "
    "without `dry_run` to get the same result. Pass `dry_run: true` to a mutating tool (e.g. `apply_command`, "
    "`update_issue`, `delete_issue`) to preview a write.";

// Takes both steps of a call at once: preparing it from the name and the JSON arguments gives a
// callable, which is then run with the request context. The default, empty context is enough for a
// server with a single client, where no account has to be found.
ToolOutcome call(const OrvaneMcpServer& server, std::string_view name, std::string_view arguments,
                 RequestContext context = {}) {
  return prepare_tools_call(server, name, ordered_json::parse(arguments), false)(std::move(context));
}

// The floor is not a ranking: "DEBUG" keeps every event, and any other value just drops the DEBUG
// ones. A floor of "WARN" would therefore still return INFO events.
std::vector<std::string> messages_on(const CapturedLog& log, std::string_view level_floor = "DEBUG") {
  std::vector<std::string> out;
  for (const auto& e : log.events())
    if (level_floor == "DEBUG" || e["level"] != "DEBUG") out.push_back(e["message"]);
  return out;
}

TEST(DispatchPolicy, DryRunRuleAndEventsByMode) {
  // At most one of text and error is set. When both are empty, the call must still give an answer,
  // but one marked is_error.
  struct Case {
    std::string tool;
    std::string arguments;
    std::vector<std::string> events;  // above DEBUG, in order
    bool logic_runs;
    std::optional<std::string> text;  // the successful answer's text
    std::optional<McpError> error;
  };
  // A plain mutation's dry run names the tool and its arguments and has no preview member, because
  // its logic does not run.
  const std::string envelope =
      "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"echo_write\",\n  \"args\": \"text=a b=c\"\n}";
  // A previewable tool does run its logic in a dry run, and what the logic returns is added under
  // "preview".
  const std::string preview =
      "{\n  \"dry_run\": true,\n  \"applied\": false,\n  \"tool\": \"echo_preview\",\n  \"args\": \"text=a b=c\",\n"
      "  \"preview\": {\n    \"endpoint\": \"/echo\",\n    \"ok\": true\n  }\n}";
  const std::string echoed = "{\n  \"echo\": \"a b=c\"\n}";
  // Only `dry_run: true` changes anything: false and null behave as if it were left out. A
  // read-only tool refuses it before its logic runs, a plain write answers from its arguments
  // alone, and a previewable one logs and runs like a normal call. With "fail" the logic is
  // entered and then fails, so it still counts as one run; an exception thrown there becomes an
  // internal error and does not escape the call.
  const Case cases[] = {
      {"echo_read", R"({"text":"a b=c","dry_run":true})", {"dry-run rejected on a read-only tool"}, false,
       std::nullopt, McpError{kInvalidParams, kRefusal, std::nullopt}},
      {"echo_read", R"({"text":"a b=c","dry_run":false})", {"tool call started", "tool call succeeded"}, true, echoed,
       std::nullopt},
      {"echo_read", R"({"text":"a b=c","dry_run":null})", {"tool call started", "tool call succeeded"}, true, echoed,
       std::nullopt},
      {"echo_write", R"({"text":"a b=c","dry_run":true})", {"tool call previewed (dry run)"}, false, envelope,
       std::nullopt},
      {"echo_write", R"({"text":"a b=c"})", {"tool call started", "tool call succeeded"}, true, echoed, std::nullopt},
      {"echo_preview", R"({"text":"a b=c","dry_run":true})", {"tool call started", "tool call succeeded"}, true,
       preview, std::nullopt},
      {"echo_write", R"({"text":"a b=c","fail":"internal"})", {"tool call started", "tool call failed"}, true,
       std::nullopt, McpError{kInternalError, "HTTP 500 from x: boom", std::nullopt}},
      {"echo_read", R"({"text":"a b=c","fail":"invalid"})", {"tool call started", "tool call failed"}, true,
       std::nullopt, McpError{kInvalidParams, "text must not be empty", std::nullopt}},
      {"echo_read", R"({"text":"a b=c","fail":"throw"})", {"tool call started", "tool call failed"}, true,
       std::nullopt, McpError{kInternalError, "unexpected exception", std::nullopt}},
      // Arguments that do not decode never reach the policy.
      {"echo_write", R"({"dry_run":true})", {}, false,
       std::nullopt, std::nullopt},
  };
  const OrvaneMcpServer server = testing::echo_server();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    // The probe is shared by all tests in the program, so its count has to be cleared before each
    // call. The log is a new one per case for the same reason and has to exist before the call is
    // made.
    echo_probe().reset();
    CapturedLog log;
    ToolOutcome outcome = call(server, c.tool, c.arguments);
    EXPECT_EQ(echo_probe().runs.load(), c.logic_runs ? 1 : 0);
    // Dropping DEBUG leaves out the event about the resolved client, which would otherwise come
    // first in every case that gets as far as the policy.
    EXPECT_THAT(messages_on(log, "INFO"), ElementsAreArray(c.events));
    if (c.error) {
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), *c.error);
    } else if (c.text) {
      ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
      EXPECT_FALSE(outcome->is_error);
      EXPECT_THAT(outcome->texts, ElementsAre(*c.text));
    } else {
      // Neither text nor error was given: the arguments did not decode, which is reported as an
      // answer marked is_error and not as an McpError.
      ASSERT_TRUE(outcome.has_value());
      EXPECT_TRUE(outcome->is_error);
    }
  }
}

// Under the process's --dry-run a write tool answers, logs and runs (or
// not) exactly as the same call with `dry_run: true` would, whatever the
// call says of `dry_run`; a read-only tool is served as ever.
TEST(DispatchPolicy, UnderDryRunEveryWriteIsTheCallWithDryRun) {
  struct Case {
    std::string tool;
    std::string arguments;
    std::string as_asked;  // the same call as a server without --dry-run is sent it
  };
  // Each row is sent to the previewing server as `arguments` and to the ordinary one as
  // `as_asked`. The row with "fail" shows that the logic of echo_write is really skipped: the
  // result is a preview and not the internal error. The echo_read rows send both servers the same
  // arguments, so the last one has to be refused by both: the process's setting does not excuse an
  // explicit `dry_run: true` on a read-only tool.
  const Case cases[] = {
      {"echo_write", R"({"text":"a b=c"})", R"({"text":"a b=c","dry_run":true})"},
      {"echo_write", R"({"text":"a b=c","dry_run":false})", R"({"text":"a b=c","dry_run":true})"},
      {"echo_write", R"({"text":"a b=c","dry_run":true})", R"({"text":"a b=c","dry_run":true})"},
      {"echo_write", R"({"text":"a b=c","fail":"internal"})", R"({"text":"a b=c","fail":"internal","dry_run":true})"},
      {"echo_preview", R"({"text":"a b=c"})", R"({"text":"a b=c","dry_run":true})"},
      {"echo_preview", R"({"text":"a b=c","dry_run":false})", R"({"text":"a b=c","dry_run":true})"},
      {"echo_read", R"({"text":"a b=c"})", R"({"text":"a b=c"})"},
      {"echo_read", R"({"text":"a b=c","dry_run":false})", R"({"text":"a b=c","dry_run":false})"},
      {"echo_read", R"({"text":"a b=c","dry_run":true})", R"({"text":"a b=c","dry_run":true})"},
  };
  // The two servers differ only in this setting, so any difference in what is seen comes from it.
  const OrvaneMcpServer previewing = testing::echo_server(catalog::Writes::previewed);
  const OrvaneMcpServer asking = testing::echo_server();
  struct Seen {
    int runs;
    std::vector<std::string> events;
    ToolOutcome outcome;
  };
  // Makes one call with a cleared probe and a log of its own, and copies out the count and the
  // messages before that log goes away. The calls to the two servers therefore never mix their
  // events.
  auto seen = [](const OrvaneMcpServer& server, const std::string& tool, const std::string& arguments) {
    echo_probe().reset();
    CapturedLog log;
    ToolOutcome outcome = call(server, tool, arguments);
    return Seen{echo_probe().runs.load(), messages_on(log, "INFO"), std::move(outcome)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    const Seen dry = seen(previewing, c.tool, c.arguments);
    const Seen expected = seen(asking, c.tool, c.as_asked);
    EXPECT_EQ(dry.runs, expected.runs);
    EXPECT_EQ(dry.events, expected.events);
    // This has to stop the test on a mismatch, because the lines below read the error or the
    // answer of both outcomes.
    ASSERT_EQ(dry.outcome.has_value(), expected.outcome.has_value());
    // Reached by the refused echo_read row, which has an error to compare and no answer.
    if (!dry.outcome) {
      EXPECT_EQ(dry.outcome.error(), expected.outcome.error());
      continue;
    }
    EXPECT_EQ(dry.outcome->is_error, expected.outcome->is_error);
    EXPECT_EQ(dry.outcome->texts, expected.outcome->texts);
    // A write's answer is its preview: {"dry_run": true, "applied": false, ...}.
    if (c.tool != "echo_read") {
      EXPECT_THAT(dry.outcome->texts, ElementsAre(::testing::HasSubstr("\"applied\": false")));
    }
  }
}

TEST(DispatchPolicy, EventFieldsAndSpan) {
  const OrvaneMcpServer server = testing::echo_server();
  // One log collects all three calls, and the indices below depend on their order: events 0 to 2
  // belong to echo_read, 3 to 5 to the failing echo_write, and 6 and 7 to the dry run, which has
  // no separate start event. That makes 3 + 3 + 2 = 8.
  CapturedLog log;
  ASSERT_TRUE(call(server, "echo_read", R"({"text":"x y"})").has_value());
  ASSERT_FALSE(call(server, "echo_write", R"({"text":"z","fail":"internal"})").has_value());
  ASSERT_TRUE(call(server, "echo_write", R"({"text":"w","dry_run":true})").has_value());
  auto events = log.events();
  ASSERT_EQ(events.size(), 8u);
  // Every event sits in the call's "tool" span, which resolution named "single".
  for (const auto& e : events) {
    EXPECT_EQ(e["span_name"], "tool");
    EXPECT_EQ(e["span"]["user"], "single");
  }
  EXPECT_EQ(events[0]["message"], "resolved single stdio client");
  EXPECT_EQ(events[0]["level"], "DEBUG");
  EXPECT_EQ(events[1]["message"], "tool call started");
  EXPECT_EQ(events[1]["args"], "text=x y");
  EXPECT_EQ(events[1]["span"]["name"], "echo_read");
  EXPECT_EQ(events[2]["message"], "tool call succeeded");
  // The elapsed time is a JSON number without a sign, not a text with a unit.
  EXPECT_TRUE(events[2]["elapsed_ms"].is_number_unsigned());
  // The arguments are logged once, with the start event; the closing event can be tied to them
  // through the span.
  EXPECT_FALSE(events[2].contains("args"));
  EXPECT_EQ(events[5]["message"], "tool call failed");
  EXPECT_EQ(events[5]["level"], "WARN");
  EXPECT_EQ(events[5]["error"], "HTTP 500 from x: boom");
  EXPECT_TRUE(events[5].contains("elapsed_ms"));
  EXPECT_EQ(events[7]["message"], "tool call previewed (dry run)");
  // The dry run has no start event, so its one event carries the arguments itself.
  EXPECT_EQ(events[7]["args"], "text=w");
  EXPECT_EQ(events[7]["span"]["name"], "echo_write");
}

TEST(DispatchPolicy, ElapsedTimeCoversTheLogic) {
  const OrvaneMcpServer server = testing::echo_server();
  CapturedLog log;
  // The logic sleeps for 30 ms, so a timer that was stopped before the logic finished, or started
  // after it, would show less than that.
  ASSERT_TRUE(call(server, "echo_read", R"({"text":"x","sleep_ms":30})").has_value());
  auto events = log.events();
  ASSERT_EQ(events.back()["message"], "tool call succeeded");
  EXPECT_GE(events.back()["elapsed_ms"].get<std::uint64_t>(), 30u);
  // Milliseconds: in microseconds the figure would be past 30,000, and no
  // machine is that much slower.
  EXPECT_LT(events.back()["elapsed_ms"].get<std::uint64_t>(), 10'000u);
}

TEST(DispatchPolicy, EveryCallSharesTheOneClient) {
  const OrvaneMcpServer server = testing::echo_server();
  // The address of the server's own client, which each call's logic has to be given. It stays
  // valid as long as the server does.
  const auto* single = std::get<ClientSource::Single>(server.source().value).client.get();
  for (int i = 0; i < 3; ++i) {
    echo_probe().reset();
    ASSERT_TRUE(call(server, "echo_read", R"({"text":"x"})").has_value());
    EXPECT_EQ(echo_probe().last_client.load(), single);
  }
}

// HTTP mode: the caller's account from the request, a client per call.
class FakeAccounts : public AccountClients {
 public:
  Result<client::Client> client_for_account(std::int64_t account_id, CallReplies) const override {
    // Noted before the outcome is chosen, so failed lookups count too.
    asked.push_back(account_id);
    // Account 10 fails with a cause below its message, and account 11 below with a context put on
    // top of its message. Either way there is an outer message and an inner one, which the
    // per-account test expects to be treated differently in the answer and in the log.
    if (account_id == 10) return fail(Error::caused_by("ciphertext too short: 10 bytes", Error("inner detail")));
    if (account_id == 11) return fail(Error("disk I/O error").context("fetching youtrack instance"));
    // The two trailing slashes are there on purpose: a later test expects the client to report the
    // URL without them.
    return client::Client::create("http://127.0.0.1:1//", "token");
  }
  // Mutable because the interface's method is const. It has no lock, so tests have to ask for
  // clients from one thread at a time.
  mutable std::vector<std::int64_t> asked;
};

// Builds the context of an HTTP call. The principal goes into the extensions of the request parts,
// and the parts into those of the context; without parts the account is ignored. The lookup relies
// on this nesting.
RequestContext context_of(std::optional<std::int64_t> account, bool with_parts = true) {
  RequestContext context;
  if (!with_parts) return context;
  HttpRequestParts parts;
  parts.method = "POST";
  parts.target = "/mcp";
  if (account) parts.extensions.insert(Principal{*account, "client", "mcp"});
  context.extensions.insert(std::move(parts));
  return context;
}

TEST(ClientResolution, PerAccount) {
  struct Case {
    std::optional<std::int64_t> account;
    bool with_parts;
    std::string arguments;
    std::optional<std::string> error;  // -32600 with this message
    std::optional<std::string> logged;  // the error the warning logs: the whole chain
    std::vector<std::string> events;
    std::optional<std::int64_t> user;
  };
  // A context without request parts and one whose parts lack a principal get the same answer and
  // the same event. For accounts 10 and 11 the span still names the user, so the account is
  // recorded even though no client comes of it.
  const Case cases[] = {
      {std::nullopt, false, R"({"text":"x"})", "no authenticated principal on the request", std::nullopt,
       {"no authenticated principal on the request"}, std::nullopt},
      {std::nullopt, true, R"({"text":"x"})", "no authenticated principal on the request", std::nullopt,
       {"no authenticated principal on the request"}, std::nullopt},
      // Resolution comes before the dry-run rule.
      {std::nullopt, true, R"({"text":"x","dry_run":true})", "no authenticated principal on the request",
       std::nullopt, {"no authenticated principal on the request"}, std::nullopt},
      {10, true, R"({"text":"x"})", "ciphertext too short: 10 bytes", "ciphertext too short: 10 bytes: inner detail",
       {"resolving per-account client failed"}, 10},
      {11, true, R"({"text":"x","dry_run":true})", "fetching youtrack instance",
       "fetching youtrack instance: disk I/O error", {"resolving per-account client failed"}, 11},
      {42, true, R"({"text":"x"})", std::nullopt, std::nullopt,
       {"resolved per-account client", "tool call started", "tool call succeeded"}, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " account " + std::to_string(c.account.value_or(-1)));
    // A new source for each case, so that its list of asked accounts starts out empty.
    auto accounts = std::make_shared<FakeAccounts>();
    const OrvaneMcpServer server(ClientSource{ClientSource::PerAccount{accounts}}, &testing::echo_router);
    echo_probe().reset();
    CapturedLog log;
    ToolOutcome outcome = call(server, "echo_read", c.arguments, context_of(c.account, c.with_parts));
    if (c.error) {
      ASSERT_FALSE(outcome.has_value());
      // The answer holds just the outermost message. For account 11 that is "fetching youtrack
      // instance", while "disk I/O error" appears in the log alone.
      EXPECT_EQ(outcome.error(), (McpError{kInvalidRequest, *c.error, std::nullopt}));
      EXPECT_EQ(echo_probe().runs.load(), 0);
    } else {
      EXPECT_TRUE(outcome.has_value());
    }
    // The source is asked exactly once for a call with an account, and not at all when there is no
    // principal.
    EXPECT_EQ(accounts->asked.size(), c.account ? 1u : 0u);
    auto events = log.events();
    EXPECT_THAT(messages_on(log), ElementsAreArray(c.events));
    ASSERT_FALSE(events.empty());
    if (c.user) {
      // In this mode the user is the account's number, where a server with a single client writes
      // the word "single".
      EXPECT_EQ(events[0]["span"]["user"], *c.user);
      EXPECT_EQ(events[0]["account_id"], *c.user);
    } else {
      EXPECT_FALSE(events[0]["span"].contains("user"));
    }
    if (c.error && c.account) {
      EXPECT_EQ(events[0]["level"], "WARN");
      EXPECT_EQ(events[0]["error"], *c.logged);
    }
  }
}

TEST(ClientResolution, EachHttpCallGetsAClientOfItsOwn) {
  auto accounts = std::make_shared<FakeAccounts>();
  const OrvaneMcpServer server = OrvaneMcpServer::per_account(accounts);
  auto first = server.resolve_client(context_of(42));
  auto second = server.resolve_client(context_of(42));
  ASSERT_TRUE(first && second);
  // Both clients are still held here, so different addresses really mean two objects and not one
  // address used twice.
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ((*first)->base_url(), "http://127.0.0.1:1");
  // The same account is looked up again for the second call, so nothing is kept from the first; a
  // cache would leave a single 42 here.
  EXPECT_EQ(accounts->asked, (std::vector<std::int64_t>{42, 42}));
}

TEST(ClientResolution, PrincipalLookup) {
  // The account is found only where both levels are present: the request parts in the context and
  // the principal in the parts.
  EXPECT_EQ(principal_account_id(context_of(7).extensions), 7);
  EXPECT_EQ(principal_account_id(context_of(std::nullopt).extensions), std::nullopt);
  EXPECT_EQ(principal_account_id(context_of(7, false).extensions), std::nullopt);
  // A Principal outside the HTTP request's parts does not count.
  RequestContext stray;
  stray.extensions.insert(Principal{7, "c", "s"});
  EXPECT_EQ(principal_account_id(stray.extensions), std::nullopt);
}

}  // namespace
}  // namespace orvane::mcp
