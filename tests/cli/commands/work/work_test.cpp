/*
 * Runs the work add, list, delete and check commands against a fake issue server and compares exit
 * status, output and the requests that arrived. Fixtures register replies by path, and each run
 * leaves its requests in a journal that the tests read back. Replies and journal last through a
 * test, so the order of registering, clearing and asserting matters. The last two tests need no
 * server: one checks the day boundary arithmetic directly, the other the command line parser.
 */
#include "cli/commands/work/work.h"

#include <gmock/gmock.h>

#include "../fixture.h"
#include "../parse_helper.h"

namespace orvane::testing {
namespace {

using commands::work::check::DayWindow;
using ::testing::HasSubstr;

class WorkTest : public CommandTest {
 protected:
  WorkTest() { yt.collection("/api/issues/ABC-1/timeTracking/workItems", "[]"); }

  // Puts --config in front of the subcommand, so callers pass the arguments as a user would type
  // them, and feeds input to the command's prompt.
  CliResult run_with_input(std::string input, std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config", config_path()});
    return CliRunner().home(home.path()).input(std::move(input)).run(args);
  }
};

TEST_F(WorkTest, AddSendsTheJoinedDescription) {
  auto r = run({"work", "add", "ABC-1", "30", "fixed", "the", "build"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Work item added successfully.\n");
  const auto sent = yt.requests("POST", "/api/issues/ABC-1/timeTracking/workItems");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target,
            "/api/issues/ABC-1/timeTracking/workItems?fields=date,duration(minutes),author(login),text");
  // The minutes travel as a presentation string, 30 becoming "30m", and the separate words are
  // joined with single spaces.
  EXPECT_EQ(sent[0].body, R"({"duration":{"presentation":"30m"},"text":"fixed the build"})");

  // Two empty words join to a single space, which counts as a description, while one empty word is
  // refused in the next test. The journal still holds the first POST, hence back().
  EXPECT_EQ(run({"-q", "work", "add", "ABC-1", "5", "", ""}).out, "");
  EXPECT_EQ(yt.requests("POST", "/api/issues/ABC-1/timeTracking/workItems").back().body,
            R"({"duration":{"presentation":"5m"},"text":" "})");

  // -q drops the success sentence but not the JSON.
  auto json = run({"-q", "work", "add", "--json", "ABC-1", "30", "note"});
  EXPECT_EQ(json.out, R"({
  "issue": "ABC-1",
  "action": "work-add",
  "minutes": 30,
  "description": "note",
  "dry_run": false,
  "ok": true
}
)");
}

TEST_F(WorkTest, AddRefusalsAndDryRun) {
  struct Case {
    std::vector<std::string> args;
    int status;
    // err is matched as a substring, so an empty one accepts whatever stderr holds. The first row
    // breaks both rules at once and shows that the description is checked before the minutes.
    std::string out, err;
  } cases[] = {
      {{"work", "add", "ABC-1", "0", ""}, 1, "", "Error: description is required\n"},
      {{"work", "add", "ABC-1", "0", "note"}, 1, "", "Error: minutes must be a positive integer\n"},
      {{"--dry-run", "work", "add", "ABC-1", "30", "fixed", "the", "build"},
       0,
       "DRY-RUN: would log 30 minutes to ABC-1 (fixed the build).\n",
       ""},
      {{"--dry-run", "-q", "work", "add", "NOPE-9", "30", "x"}, 0, "", ""},
      {{"--dry-run", "-q", "work", "add", "NOPE-9", "30", "x", "--json"},
       0,
       "{\n  \"issue\": \"NOPE-9\",\n  \"action\": \"work-add\",\n  \"minutes\": 30,\n  \"description\": \"x\",\n  "
       "\"dry_run\": true,\n  \"ok\": true\n}\n",
       ""},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  // Nothing clears the journal inside the loop, so this one check covers all five rows: refusals
  // and dry runs stop before any request, even for the unregistered NOPE-9.
  EXPECT_TRUE(yt.journal().empty());

  // Has to follow the journal check, because this run does send its request.
  yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::error(404));
  auto failed = run({"work", "add", "ABC-1", "1", "x"});
  EXPECT_THAT(failed.err, HasSubstr("Error: add work item\n\nCaused by:\n    HTTP 404 from "));
}

TEST_F(WorkTest, ListTableOrJson) {
  // Each item takes a different fallback. w1 has no presentation, so its 480 minutes are formatted
  // with a six-hour day: 360 make 1d and the other 120 make 2h. w2 has no full name and shows its
  // login. w3 has date 0, no minutes and no author, giving unknown-date, a blank cell and unknown.
  yt.collection("/api/issues/ABC-1/timeTracking/workItems", R"([
    {"id":"w1","date":1704672000000,"duration":{"minutes":480},"author":{"login":"ann","fullName":"Ann Lee"},"text":"a"},
    {"id":"w2","date":1704675600000,"duration":{"minutes":90,"presentation":"1h 30m"},"author":{"login":"bo"},"text":"b"},
    {"id":"w3","date":0,"duration":{},"author":{},"text":""}])");
  auto r = run({"-q", "work", "list", "ABC-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "+----+------------------+----------+---------+------+\n"
            "| ID | DATE             | DURATION | AUTHOR  | TEXT |\n"
            "+===================================================+\n"
            "| w1 | 2024-01-08 00:00 | 1d 2h    | Ann Lee | a    |\n"
            "|----+------------------+----------+---------+------|\n"
            "| w2 | 2024-01-08 01:00 | 1h 30m   | bo      | b    |\n"
            "|----+------------------+----------+---------+------|\n"
            "| w3 | unknown-date     |          | unknown |      |\n"
            "+----+------------------+----------+---------+------+\n");
  EXPECT_EQ(targets("GET", "/api/issues/ABC-1/timeTracking/workItems")[0],
            "/api/issues/ABC-1/timeTracking/workItems?fields=id,date,duration(minutes,presentation),"
            "author(login,fullName),text&$top=100&$skip=0");
  // JSON keeps the raw millisecond date and reports the missing presentation as an empty string,
  // not as the 1d 2h computed for the table.
  EXPECT_THAT(run({"work", "list", "ABC-1", "--json"}).out,
              HasSubstr("[\n  {\n    \"id\": \"w1\",\n    \"date\": 1704672000000,\n    \"duration\": {\n      "
                        "\"minutes\": 480,\n      \"presentation\": \"\"\n    },\n    \"author\": {\n"));

  yt.collection("/api/issues/ABC-1/timeTracking/workItems", "[]");
  EXPECT_EQ(run({"work", "list", "ABC-1"}).out, "No work items on ABC-1.\n");
  EXPECT_EQ(run({"work", "list", "ABC-1", "--json"}).out, "[]\n");
  // No reply is registered for XYZ-1, so the server answers 404 and the message wraps that cause.
  auto failed = run({"work", "list", "XYZ-1"});
  EXPECT_THAT(failed.err, HasSubstr("Error: list work items\n\nCaused by:\n    HTTP 404 from "));
}

TEST_F(WorkTest, DeleteAsksUnlessTold) {
  const std::string question = "Delete work item 9-1 from ABC-1? [y/N] ";
  // The answer is trimmed and its case ignored, and "Y" works without a newline. A blank line or
  // end of input means no. -q hides the outcome but not the question, --json prints its object
  // after the question, and -y or --yes skips the question.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool deletes;
    std::string out;
  } cases[] = {
      {{"work", "delete", "ABC-1", "9-1"}, " Yes \n", true, question + "Deleted work item 9-1 from ABC-1.\n"},
      {{"work", "delete", "ABC-1", "9-1"}, "Y", true, question + "Deleted work item 9-1 from ABC-1.\n"},
      {{"work", "delete", "ABC-1", "9-1"}, "n\n", false, question + "Aborted.\n"},
      {{"work", "delete", "ABC-1", "9-1"}, "", false, question + "Aborted.\n"},
      {{"-q", "work", "delete", "ABC-1", "9-1"}, "\n", false, question},
      {{"work", "delete", "ABC-1", "9-1", "-y"}, "", true, "Deleted work item 9-1 from ABC-1.\n"},
      {{"work", "delete", "ABC-1", "9-1", "--json"},
       "no\n",
       false,
       question + "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"work-delete\",\n  \"work_id\": \"9-1\",\n  \"dry_run\": "
                  "false,\n"
                  "  \"ok\": false,\n  \"aborted\": true\n}\n"},
      {{"-q", "work", "delete", "ABC-1", "9-1", "--yes", "--json"},
       "",
       true,
       "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"work-delete\",\n  \"work_id\": \"9-1\",\n  \"dry_run\": false,\n"
       "  \"ok\": true,\n  \"aborted\": false\n}\n"},
  };
  for (const auto& c : cases) {
    // Puts item 9-1 back and empties the journal, so that a deletion in one row cannot affect the
    // next and the DELETE count below belongs to this row alone.
    yt.collection("/api/issues/ABC-1/timeTracking/workItems", R"([{"id":"9-1"}])");
    yt.clear_journal();
    auto r = run_with_input(c.input, c.args);
    // Declining is not an error: aborted rows exit with 0 too, and in JSON differ by ok and
    // aborted.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(yt.requests("DELETE", "/api/issues/ABC-1/timeTracking/workItems/9-1").size(), c.deletes ? 1u : 0u)
        << c.input;
  }

  // A dry run asks nothing and looks at nothing, so an unknown item is fine.
  auto dry = run({"--dry-run", "work", "delete", "ABC-1", "nope"});
  EXPECT_EQ(dry.out, "DRY-RUN: would delete work item nope from ABC-1.\n");
  auto dry_json = run({"--dry-run", "work", "delete", "ABC-1", "nope", "--json"});
  EXPECT_THAT(dry_json.out, HasSubstr("\"dry_run\": true,\n  \"ok\": true,\n  \"aborted\": false\n"));
  EXPECT_EQ(run({"--dry-run", "-q", "work", "delete", "ABC-1", "nope"}).out, "");

  yt.clear_journal();
  // --yes is needed to get past the question; the request then goes out and fails, since nope is
  // not in the collection.
  auto failed = run({"work", "delete", "ABC-1", "nope", "--yes"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: delete work item nope\n\nCaused by:\n    HTTP 404 from "));
}

class WorkCheckTest : public CommandTest {
 protected:
  // The four issues cover the edges of the day. A-1 has work at the exclusive end, which belongs
  // to the next day, so it is reported. A-3 has work at the inclusive start, so it is not. A-2 has
  // no work at all, and A-4 answers with broken JSON.
  WorkCheckTest() {
    yt.collection("/api/issues", R"([{"id":"1","idReadable":"A-1","summary":"one"},
                                     {"id":"2","idReadable":"A-2","summary":""},
                                     {"id":"3","idReadable":"A-3","summary":"three"},
                                     {"id":"4","idReadable":"A-4","summary":"broken"}])");
    // 2024-03-10 is [1710028800000, 1710115200000).
    yt.collection("/api/issues/A-1/timeTracking/workItems", R"([{"id":"w","date":1710115200000}])");
    yt.collection("/api/issues/A-2/timeTracking/workItems", "[]");
    yt.collection("/api/issues/A-3/timeTracking/workItems", R"([{"id":"w","date":1710028800000}])");
    yt.on("GET", "/api/issues/A-4/timeTracking/workItems", Reply::json("{not json"));
  }
};

TEST_F(WorkCheckTest, ListsIssuesWithoutWorkOnTheDay) {
  auto r = run({"-q", "work", "check", "--date", "2024-03-10"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A-4 is left out and the run still succeeds, so one unreadable answer does not spoil the check.
  // An empty summary keeps the colon and the space after it.
  EXPECT_EQ(r.out, "- A-1: one\n- A-2: \n");
  EXPECT_EQ(run({"work", "check", "--date", "2024-03-10", "--json"}).out, "[\n  \"A-1: one\",\n  \"A-2: \"\n]\n");

  // Replaces the issue list alone; the work item replies from the constructor stay in force, so
  // A-3 still has its entry.
  yt.collection("/api/issues", R"([{"id":"3","idReadable":"A-3","summary":"three"}])");
  EXPECT_EQ(run({"work", "check", "--date", "2024-03-10"}).out, "All issues have work logged for 2024-03-10.\n");
  EXPECT_EQ(run({"work", "check", "--date", "2024-03-10", "--json"}).out, "[]\n");
  // With no issues the result does not depend on the clock, which lets the default day be tested
  // without fixing the time.
  yt.collection("/api/issues", "[]");
  EXPECT_EQ(run({"work", "check"}).out, "All issues have work logged for today.\n");

  // Unlike a bad answer for a single issue, a failure to fetch the issue list ends the command.
  yt.on("GET", "/api/issues", Reply::error(403));
  EXPECT_THAT(run({"work", "check"}).err, HasSubstr("Error: check work items\n\nCaused by:\n    HTTP 403 from "));
}

TEST_F(WorkCheckTest, BadDatesFailBeforeAnyRequest) {
  // In turn: a month without its leading zero, a day that does not exist, a leading space and
  // trailing text. The date must match in full and be a real one.
  for (std::string date : {"2024-3-10", "2024-02-30", " 2024-03-10", "2024-03-10x"}) {
    auto r = run({"work", "check", "--date", date});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(fmt::format("Error: --date `{}` not YYYY-MM-DD: ", date)));
  }
  EXPECT_TRUE(yt.journal().empty());
}

TEST(WorkWindowTest, Days) {
  using commands::work::check::window_for_date_ms;
  using commands::work::check::window_for_local_day;
  const auto now = std::chrono::system_clock::now();
  // The end is exclusive and the label is the date as given. The current time is passed in but
  // does not change the result for a named date.
  EXPECT_EQ(*window_for_date_ms("2024-03-10", now), (DayWindow{1710028800000, 1710115200000, "2024-03-10"}));
  EXPECT_EQ(window_for_date_ms("1969-12-31", now)->start, -86400000);
  // 01:30 on 2024-06-05 at UTC+02:00 is 2024-06-04 23:30 UTC; the day began at 22:00 UTC.
  const std::int64_t start = 1717538400000;  // 2024-06-04 22:00 UTC
  // The offset is in seconds, the times in milliseconds. Adding 7,200,000 to the instant gives
  // local time, rounding down to a whole day gives local midnight, and taking the offset off again
  // gives start in UTC.
  EXPECT_EQ(window_for_local_day(start + 5'400'000, 7200), (DayWindow{start, start + 86'400'000, "today"}));
  // Midnight itself opens the new day; one millisecond earlier still belongs to the day before.
  EXPECT_EQ(window_for_local_day(start, 7200).start, start);
  EXPECT_EQ(window_for_local_day(start - 1, 7200).start, start - 86'400'000);
  // Needs rounding towards the past: a division that truncates towards zero would put -1 in the
  // day starting at 0.
  EXPECT_EQ(window_for_local_day(-1, 0).start, -86'400'000);
  // 00:30 UTC on 5 June is 19:30 on 4 June at this offset, so the day began at 05:00 UTC on 4
  // June.
  EXPECT_EQ(window_for_local_day(1717547400000, -18000).start, 1717477200000);  // UTC-05:00
}

TEST(WorkGrammarTest, CommandLines) {
  // Parse errors give 2, while a refusal by the command itself gives 1. 4294967296 is one more
  // than 32 unsigned bits can hold, and -5 is refused even after --, where it can no longer be an
  // option.
  for (const auto& line : std::vector<std::vector<std::string>>{{"work"},
                                                                {"work", "add", "ABC-1", "30"},
                                                                {"work", "add", "ABC-1", "4294967296", "note"},
                                                                {"work", "add", "ABC-1", "1h", "note"},
                                                                {"work", "add", "ABC-1", "-5", "note"},
                                                                {"work", "add", "ABC-1", "--", "-5", "note"},
                                                                {"work", "delete", "ABC-1"},
                                                                {"work", "check", "--json=1"}}) {
    auto parsed = parse_line(line);
    ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(line);
    EXPECT_EQ(parsed.error(), 2);
  }
  // Dereferences the parsed result unchecked, so pass it only lines that parse.
  auto add = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"work", "add"});
    return std::get<cli::WorkAddArgs>(*family_record<cli::WorkCommands>(args));
  };
  auto words = add({"ABC-1", "30", "Fixed", "the", "login", "form"});
  EXPECT_EQ(words.issue_id, "ABC-1");
  EXPECT_EQ(words.minutes, 30u);
  EXPECT_EQ(words.description, (std::vector<std::string>{"Fixed", "the", "login", "form"}));
  EXPECT_FALSE(words.json);
  // The description takes a run of words, yet a --json after it is still read as the flag.
  auto before = add({"--json", "ABC-1", "30", "note"});
  auto after = add({"ABC-1", "30", "note", "--json"});
  EXPECT_TRUE(before.json && after.json);
  EXPECT_EQ(before.description, after.description);
  // Zero gets through the parser; the command refuses it later with its own message.
  EXPECT_EQ(add({"ABC-1", "0", "note"}).minutes, 0u);
  EXPECT_EQ(add({"ABC-1", "4294967295", "note"}).minutes, 4294967295u);
  EXPECT_EQ(add({"ABC-1", "30", "--", "-x"}).description, std::vector<std::string>{"-x"});

  auto check =
      std::get<cli::WorkCheckArgs>(*family_record<cli::WorkCommands>({"work", "check", "--date", "2024-02-30"}));
  // The parser keeps the date as plain text, so even an impossible day passes here and is refused
  // when the command runs.
  EXPECT_EQ(check.date, "2024-02-30");
  auto del = std::get<cli::WorkDeleteArgs>(
      *family_record<cli::WorkCommands>({"work", "delete", "ABC-1", "123-456", "-y", "--json"}));
  EXPECT_EQ(del.work_id, "123-456");
  EXPECT_TRUE(del.yes && del.json);
}

}  // namespace
}  // namespace orvane::testing
