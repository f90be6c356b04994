/*
 * Checks the logger in stages: directive text is parsed into a filter, records are rendered to one
 * line of text or JSON, and both are then exercised together through a scoped logger that writes
 * to an in-memory sink. The filter and format tests are table driven and call functions directly
 * with a fixed time. The capture tests install a logger first, emit events and spans, then parse
 * the sink's lines back. The installed logger is shared by the whole process while the current
 * span belongs to one thread, so the last tests use threads to check both.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <thread>
#include <vector>

namespace orvane::log {
namespace {

// A directive covers its own target and whatever follows it after "::", so "orvane" reaches
// "orvane::cli" but not "orvanex" or "orvane_mcp". A bare level such as "info" is the default for
// targets that no directive names. Without a default, an unmatched target is off even at Error. A
// bare target such as "orvane" lets everything through, down to Trace.
TEST(LogFilterTest, DirectivesMatchTargetsOnPathBoundaries) {
  struct Case {
    const char* directives;
    const char* target;
    Level level;
    bool enabled;
  } cases[] = {
      {"orvane=debug", "orvane", Level::Debug, true},
      {"orvane=debug", "orvane::cli::commands", Level::Debug, true},
      {"orvane=debug", "orvane::cli", Level::Trace, false},
      {"orvane=debug", "orvane_client::client", Level::Error, false},
      {"orvane=debug", "orvane_mcp", Level::Error, false},
      {"orvane=debug", "orvanex", Level::Error, false},
      {"orvane_client=debug", "orvane_client::client", Level::Debug, true},
      {"orvane_client=debug", "orvane", Level::Error, false},
      {"orvane_client::client=debug", "orvane_client::api", Level::Error, false},
      {"info", "anything::at_all", Level::Info, true},
      {"info", "anything::at_all", Level::Debug, false},
      {"warn,orvane_client::client=trace", "orvane_client::client", Level::Trace, true},
      {"warn,orvane_client::client=trace", "orvane_client::api", Level::Info, false},
      {"warn,orvane_client::client=trace", "orvane_client::api", Level::Warn, true},
      {"orvane=info,orvane::cli=off", "orvane::cli", Level::Error, false},
      {"orvane=info,orvane::cli=off", "orvane::other", Level::Info, true},
      {"orvane::cli=off,orvane=info", "orvane::cli", Level::Error, false},  // most specific, not last
      {"orvane", "orvane::x", Level::Trace, true},
      {"orvane=debug,orvane=warn", "orvane", Level::Info, false},  // same target: the later one
      {" orvane = DEBUG , ", "orvane", Level::Debug, true},
      {"Orvane=debug", "orvane", Level::Error, false},  // targets keep their case
      {"off", "orvane", Level::Error, false},
  };
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.directives);
    // This has to be an ASSERT, because the next line dereferences the result and a failed parse
    // holds no filter.
    ASSERT_TRUE(filter) << c.directives << ": " << filter.error().to_string();
    EXPECT_EQ(filter->enabled(c.target, c.level), c.enabled)
        << c.directives << " / " << c.target << " / " << level_name(c.level);
  }
}

// One bad directive rejects the whole text, as in "orvane=info,bad word", where the valid first
// half is not kept. Blank pieces are tolerated beside a real directive, as in " orvane = DEBUG , "
// above, but a text made only of blanks and commas is rejected.
TEST(LogFilterTest, RejectsMalformedDirectives) {
  for (const char* text : {"", " , ,", "orvane=loud", "=info", "orvane:x=info", "orvane::=info", "orvane==info",
                           "orvane=info=debug", "[span]=info", "orvane client=info", "orvane=info,bad word"}) {
    EXPECT_FALSE(Filter::parse(text)) << '"' << text << '"';
  }
}

// Each step of verbosity lowers the threshold: 0 is warn, 1 info, 2 debug, and 3 or more stays at
// trace, so 9 gives the same text as 3. The mcp flag matters only at 0, where it lifts orvane_mcp
// and http_trace to info.
TEST(LogFilterTest, VerbosityBuildsTheDirectives) {
  struct Case {
    std::uint8_t verbose;
    bool mcp;
    const char* expected;
    // The default lets the rows for the ordinary program leave this member out.
    bool hosted = false;
  } cases[] = {
      {0, false, "orvane=warn,orvane_mcp=warn,http_trace=warn,orvane_client=warn"},
      {0, true, "orvane=warn,orvane_mcp=info,http_trace=info,orvane_client=warn"},
      {1, false, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info"},
      {1, true, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info"},
      {2, true, "orvane=debug,orvane_mcp=debug,http_trace=debug,orvane_client=debug"},
      {3, false, "orvane=trace,orvane_mcp=trace,http_trace=trace,orvane_client=trace"},
      {9, false, "orvane=trace,orvane_mcp=trace,http_trace=trace,orvane_client=trace"},
      // The hosted service's own events come with -v only.
      {0, true, "orvane=warn,orvane_mcp=info,http_trace=info,orvane_client=warn", true},
      {1, true, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info,orvane_web=info", true},
      {2, true, "orvane=debug,orvane_mcp=debug,http_trace=debug,orvane_client=debug,orvane_web=debug", true},
      {5, true, "orvane=trace,orvane_mcp=trace,http_trace=trace,orvane_client=trace,orvane_web=trace", true},
  };
  for (const auto& c : cases) {
    // The cast makes the failure message print a number, since a std::uint8_t streams as a
    // character.
    EXPECT_EQ(Filter::verbosity_directives(c.verbose, c.mcp, c.hosted), c.expected) << int(c.verbose) << c.mcp;
    // Goes through parsing and back to text, so to_string must keep the order of the directives as
    // well as their levels.
    EXPECT_EQ(Filter::from_env_or_verbosity(std::nullopt, c.verbose, c.mcp, c.hosted).to_string(), c.expected);
  }
  EXPECT_TRUE(Filter::from_env_or_verbosity(std::nullopt, 1, true, true).enabled("orvane_web::web", Level::Info));
  EXPECT_FALSE(Filter::from_env_or_verbosity(std::nullopt, 1, true, true).enabled("orvane_web::db", Level::Debug));
  // The REST client's events (its warnings, the retry lines at debug) follow
  // the program's own level, `mcp` or not.
  struct ClientCase {
    std::uint8_t verbose;
    bool mcp;
    Level level;
    bool shown;
  } client_cases[] = {
      {0, false, Level::Warn, true},  {0, true, Level::Warn, true},   {0, true, Level::Info, false},
      {1, true, Level::Info, true},   {1, true, Level::Debug, false}, {2, false, Level::Debug, true},
      {2, true, Level::Trace, false}, {3, true, Level::Trace, true},
  };
  for (const auto& c : client_cases) {
    // The single orvane_client directive has to cover all three targets alike. The hosted flag is
    // true for every row, which shows that it leaves the client's level alone.
    for (const char* target : {"orvane_client::trust", "orvane_client::client", "orvane_client::api"})
      EXPECT_EQ(Filter::from_env_or_verbosity(std::nullopt, c.verbose, c.mcp, true).enabled(target, c.level), c.shown)
          << target << " at " << level_name(c.level) << ", -v x" << int(c.verbose) << (c.mcp ? ", mcp" : "");
  }
}

// A valid environment text replaces the verbosity directives completely: at verbosity 3 nothing is
// merged in, and hosted adds no orvane_web. A malformed or empty text is not an error here but
// falls back to the directives built from the flags.
TEST(LogFilterTest, ValidEnvironmentFilterWinsOverVerbosity) {
  EXPECT_EQ(Filter::from_env_or_verbosity("orvane_client=debug", 3, true).to_string(), "orvane_client=debug");
  EXPECT_EQ(Filter::from_env_or_verbosity("orvane_client=debug", 3, true, true).to_string(), "orvane_client=debug");
  EXPECT_EQ(Filter::from_env_or_verbosity("orvane=noisy", 1, false).to_string(),
            "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info");
  EXPECT_EQ(Filter::from_env_or_verbosity("", 0, true).to_string(), "orvane=warn,orvane_mcp=info,http_trace=info,orvane_client=warn");
}

// Only the exact text "json" selects JSON, so "JSON" and " json" fall through to plain output.
// JSON then ignores both no_color and the terminal. For plain output, colour needs a terminal and
// a no_color that is unset or empty.
TEST(LogFormatTest, FormatComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string_view> log_format, no_color;
    Format expected;
    bool terminal = true;
  } cases[] = {
      {"json", std::nullopt, Format::Json},
      {"json", "1", Format::Json},
      {"JSON", std::nullopt, Format::PlainColor},
      {" json", std::nullopt, Format::PlainColor},
      {std::nullopt, std::nullopt, Format::PlainColor},
      {std::nullopt, "", Format::PlainColor},
      {"text", "1", Format::Plain},
      // Lines that go to a pipe or a file get no escapes.
      {std::nullopt, std::nullopt, Format::Plain, false},
      {"json", std::nullopt, Format::Json, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_from_env(c.log_format, c.no_color, c.terminal), c.expected) << c.terminal;
}

// 2024-05-01T10:20:30.123456Z
const auto kTime = std::chrono::system_clock::time_point(std::chrono::microseconds(1714558830123456));

// String field values are quoted and escaped, while numbers and booleans are written bare. The
// message is escaped too but gets no quotes. Fields with a null Value are left out, here "pending"
// and the span's "user".
TEST(LogFormatTest, PlainLineEscapesEveryValue) {
  const std::vector<Field> fields = {
      {"url", "http://x/a?b=\"c\""}, {"attempt", 2}, {"ok", true}, {"pending", Value()}, {"note", "two\nlines\x1b[31m"}};
  Record r;
  r.time = kTime;
  r.level = Level::Warn;
  r.target = "orvane_client::client";
  // The text imitates a second log line. Its newline must come out as a visible \n, or one event
  // could pass for two; U+2028 is escaped because some readers also break lines there.
  r.message = "fake\n2024-05-01T00:00:00.000000Z ERROR forged\u2028";
  r.fields = fields;
  r.spans = {SpanRecord{"tool", {{"name", "get_issue"}, {"user", Value()}}}, SpanRecord{"inner", {}}};

  // The level is padded on the left to five characters, hence the two spaces before WARN. Spans
  // are joined with colons from outermost to innermost, and one without fields, such as "inner",
  // gets no braces. The target is not part of the line.
  EXPECT_EQ(format_line(r, Format::Plain),
            "2024-05-01T10:20:30.123456Z  WARN tool{name=\"get_issue\"}:inner: "
            "fake\\n2024-05-01T00:00:00.000000Z ERROR forged\\u{2028} "
            "url=\"http://x/a?b=\\\"c\\\"\" attempt=2 ok=true note=\"two\\nlines\\u{1b}[31m\"");

  // With no spans and no fields, their separators must vanish too, leaving just time, level and
  // message.
  r.spans.clear();
  r.fields = {};
  r.message = "plain \x85 \x7f";  // an invalid byte, then DEL
  EXPECT_EQ(format_line(r, Format::Plain), "2024-05-01T10:20:30.123456Z  WARN plain \uFFFD \\u{7f}");
  // Unlike the lone byte 0x85 above, this is the validly encoded control character U+0085, so it
  // is escaped by its code point and not replaced with U+FFFD.
  r.message = "c1 \u0085";
  EXPECT_EQ(format_line(r, Format::Plain), "2024-05-01T10:20:30.123456Z  WARN c1 \\u{85}");

  const std::string coloured = format_line(r, Format::PlainColor);
  // The padding space lies inside the colour sequence, so the coloured level keeps its width of
  // five.
  EXPECT_NE(coloured.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << coloured;
  EXPECT_EQ(format_line(r, Format::Plain).find('\x1b'), std::string::npos);
}

// The null field "later" is dropped, and so is the field named "message", since the event's own
// message already holds that key. As in the plain format, the target is not written.
TEST(LogFormatTest, JsonLineHasExactlyTheListedMembers) {
  const std::vector<Field> fields = {{"elapsed_ms", std::uint64_t{42}},
                                     {"delta", -3},
                                     {"ok", false},
                                     {"error", "bad\n\"thing\""},
                                     {"message", "collides"},
                                     {"later", Value()}};
  Record r;
  r.time = kTime;
  r.level = Level::Info;
  r.target = "orvane_mcp::server";
  r.message = "tool call succeeded";
  r.fields = fields;

  std::string line = format_line(r, Format::Json);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // ordered_json keeps members in the order they were written; plain json would sort them and hide
  // a change in order.
  auto j = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields"}));
  EXPECT_EQ(j["timestamp"], "2024-05-01T10:20:30.123456Z");
  EXPECT_EQ(j["level"], "INFO");
  EXPECT_EQ(j["fields"], nlohmann::ordered_json::parse(
                             R"({"message":"tool call succeeded","elapsed_ms":42,"delta":-3,"ok":false,"error":"bad\n\"thing\""})"));

  // "spans" lists the open spans from the outermost in, and "span" repeats the last of them. Both
  // members are absent when no span is open, as the first half of the test shows.
  r.spans = {SpanRecord{"http_request", {{"request_id", 7}}}, SpanRecord{"tool", {{"name", "get_issue"}, {"user", 12}}}};
  j = nlohmann::ordered_json::parse(format_line(r, Format::Json));
  keys.clear();
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "level", "fields", "span", "spans"}));
  EXPECT_EQ(j["span"], nlohmann::ordered_json::parse(R"({"name":"tool","fields":{"name":"get_issue","user":12}})"));
  ASSERT_EQ(j["spans"].size(), 2u);
  EXPECT_EQ(j["spans"][0]["name"], "http_request");
  EXPECT_EQ(j["spans"][1], j["span"]);
}

// Gives each test its own sink and installs a JSON logger for as long as the fixture lives. The
// sink must be declared before the logger, because members are initialised in that order and the
// logger is built from it.
class CaptureTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
  // There is no bare level in this filter, so targets outside these three names are dropped at
  // every level.
  ScopedLogger logger{*Filter::parse("orvane=info,orvane_client=debug,orvane_mcp=info"), Format::Json, sink};

  // Returns the captured lines in the order the sink lists them. A line that is not valid JSON
  // makes parse throw, which fails the test.
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& line : sink->lines()) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }
};

TEST_F(CaptureTest, EventsPassTheInstalledFilter) {
  debug("orvane_client::client", "retrying GET", {{"url", "http://h/x"}, {"attempt", 1}});
  debug("orvane::cli", "not shown");
  info("orvane::cli", "shown");
  error("orvane_web::web", "not named");
  // The same level gets two answers because the level is looked up by target: debug for
  // orvane_client, info for orvane.
  EXPECT_TRUE(enabled(Level::Debug, "orvane_client::api"));
  EXPECT_FALSE(enabled(Level::Debug, "orvane"));

  auto e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0]["fields"], nlohmann::ordered_json::parse(R"({"message":"retrying GET","url":"http://h/x","attempt":1})"));
  EXPECT_EQ(e[1]["fields"]["message"], "shown");
}

// An event shows the span's fields as they stand when it is written: "before" lacks the null
// "user", and "after" has the value 7 recorded in between.
TEST_F(CaptureTest, SpansCarryFieldsRecordedAfterOpening) {
  Span tool = Span::open(Level::Info, "orvane_mcp::server", "tool", {{"name", "get_issue"}, {"user", Value()}});
  Span hidden = Span::open(Level::Debug, "orvane::cli", "hidden");  // filtered out
  {
    auto outer = tool.enter();
    info("orvane::cli", "before");
    // Entering a filtered span still makes it the current one, so the next record goes to "hidden"
    // and not to "tool". The guards are destroyed in reverse order at the end of the block, which
    // leaves no span current.
    auto inner = hidden.enter();
    Span::current().record("user", "single");  // the innermost span, even when not written
    tool.record("user", 7);
    info("orvane::cli", "after");
  }
  info("orvane::cli", "outside");

  auto e = events();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0]["span"], nlohmann::ordered_json::parse(R"({"name":"tool","fields":{"name":"get_issue"}})"));
  EXPECT_EQ(e[1]["span"], nlohmann::ordered_json::parse(R"({"name":"tool","fields":{"name":"get_issue","user":7}})"));
  // "hidden" is open at this point but does not appear, so only "tool" is counted.
  EXPECT_EQ(e[1]["spans"].size(), 1u);
  EXPECT_FALSE(e[2].contains("span"));
  EXPECT_TRUE(Span::current().is_none());
}

TEST_F(CaptureTest, SpansBelongToTheirThread) {
  Span tool = Span::open(Level::Info, "orvane_mcp::server", "tool");
  // The guard needs a name: a temporary would leave the span at the end of this statement.
  auto entered = tool.enter();
  // Joining at once fixes the order of the two events, so index 0 is surely the one from the other
  // thread.
  std::thread([] { info("orvane::cli", "elsewhere"); }).join();
  info("orvane::cli", "here");
  auto e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_FALSE(e[0].contains("span"));
  EXPECT_EQ(e[1]["span"]["name"], "tool");
}

// The filter lets every level through, so the second event can be missing only because the logger
// went away with its block.
TEST(LogInstallTest, NothingIsWrittenWithoutALogger) {
  auto sink = std::make_shared<MemorySink>();
  {
    ScopedLogger scoped(*Filter::parse("trace"), Format::Plain, sink);
    info("orvane", "kept");
  }
  info("orvane", "dropped");
  EXPECT_EQ(sink->lines().size(), 1u);
}

// Threads log while loggers are put in place and taken away again, as the
// service's tests do: each event goes whole to exactly one logger, and
// ThreadSanitizer sees the replacing ordered with the looking.
TEST(LogInstallTest, LoggersReplacedWhileThreadsLogTakeEachEventOnce) {
  const Filter filter = *Filter::parse("orvane=info");
  auto first = std::make_shared<MemorySink>();
  // Stays installed until the end, so there is a logger to take events between two inner ones.
  // Without it those events would be dropped and the totals would differ.
  ScopedLogger outer(filter, Format::Json, first);
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> logged{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      while (!stop.load()) {
        info("orvane", "event");
        // Counted after the call returns; since the totals are read after the joins, no event is
        // still on its way.
        ++logged;
      }
    });
  // Holding every sink here keeps its lines readable after the logger that wrote them is gone.
  std::vector<std::shared_ptr<MemorySink>> sinks{first};
  for (int i = 0; i < 200; ++i) {
    sinks.push_back(std::make_shared<MemorySink>());
    // Lives for one pass of the loop, so each pass both installs a logger and removes it while the
    // threads are writing.
    ScopedLogger inner(filter, Format::Json, sinks.back());
    std::this_thread::yield();
  }
  // Must come before the joins, as the threads loop until they see it.
  stop = true;
  for (auto& thread : threads) thread.join();
  std::size_t lines = 0;
  for (const auto& sink : sinks)
    for (const auto& line : sink->lines()) {
      // Lines mixed together by two threads would fail to parse here.
      EXPECT_EQ(nlohmann::json::parse(line)["fields"]["message"], "event");
      ++lines;
    }
  // A lost event makes the left side smaller, one written to two sinks makes it larger.
  EXPECT_EQ(lines, logged.load());
}

}  // namespace
}  // namespace orvane::log
