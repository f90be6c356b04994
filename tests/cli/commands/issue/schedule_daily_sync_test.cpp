/*
 * Tests two issue commands that write to the server: `schedule`, which sets date fields, and
 * `daily-sync`, which logs work, adds a comment and sets the state. Both send their writes one at
 * a time in a fixed order and stop at the first failure, leaving the earlier writes in place. The
 * fixtures accept the writes by default, and the tests compare the request journal with the
 * printed summary. Dry runs are checked to send nothing and to skip the checks a real run makes.
 */
#include <gmock/gmock.h>

#include "issue_a_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kDatePath = "/api/issues/ABC-12?fields=idReadable,customFields(name,value)";

// The body expected for one date write. `ms` is passed as text but inserted without quotes, so it
// stands in the JSON as a number.
std::string date_body(std::string_view field, std::string_view ms) {
  return fmt::format(R"({{"customFields":[{{"name":"{}","$type":"DateIssueCustomField","value":{}}}]}})", field, ms);
}

class ScheduleTest : public IssueTest {
 protected:
  ScheduleTest() { yt.on("POST", "/api/issues/{id}", Reply::json("{}")); }
};

TEST_F(ScheduleTest, WritesStartThenDue) {
  // The start date is written before the due date even when the options come the other way round,
  // and each date gets a request of its own. Dates are sent as midnight UTC in milliseconds:
  // 2025-03-01 is 1740787200000, and 2025-03-31 is 30 days later, 1743379200000. A field name
  // given without its date has no effect.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> bodies;
    std::string line;
  } cases[] = {
      {{"--due-date", "2025-03-31", "--start-field", "Ignored"},
       {date_body("Due date", "1743379200000")},
       "Scheduled ABC-12 (Due date=2025-03-31).\n"},
      {{"--due-date", "2025-03-31", "--start-date", "2025-03-01"},
       {date_body("Start date", "1740787200000"), date_body("Due date", "1743379200000")},
       "Scheduled ABC-12 (Start date=2025-03-01, Due date=2025-03-31).\n"},
      {{"--start-field", "Kick off", "--start-date", "2025-03-01", "--due-field", "Unused"},
       {date_body("Kick off", "1740787200000")},
       "Scheduled ABC-12 (Kick off=2025-03-01).\n"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    std::vector<std::string> args = {"schedule", "ABC-12"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = issue(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(bodies("POST", "/api/issues/ABC-12"), c.bodies);
    EXPECT_EQ(targets("POST", "/api/issues/ABC-12")[0], kDatePath);
    // This repeats the writes, so it has to come after the journal has been compared.
    EXPECT_EQ(issue(args, {"--quiet"}).out, "");
  }
}

TEST_F(ScheduleTest, EnvelopeAndDryRun) {
  // The order matters below: the start date is at index 3 and `--json` is last, where `pop_back`
  // removes it. The slashes make the date invalid for a real run.
  const std::vector<std::string> args = {"schedule", "ABC-12", "--start-date", "2025/03/01", "--due-date",
                                         "2025-03-31", "--json"};
  // A format string: doubled braces are literal, and the single `{}` takes the `dry_run` value. It
  // is not a compile-time constant, hence `fmt::runtime` at its use.
  const std::string json =
      "{{\n  \"issue\": \"ABC-12\",\n  \"action\": \"schedule\",\n  \"fields\": [\n    {{\n"
      "      \"field\": \"Start date\",\n      \"date\": \"2025/03/01\"\n    }},\n    {{\n"
      "      \"field\": \"Due date\",\n      \"date\": \"2025-03-31\"\n    }}\n  ],\n  \"dry_run\": {},\n"
      "  \"ok\": true\n}}\n";
  // A dry run checks neither the dates nor the fields.
  EXPECT_EQ(issue(args, {"--dry-run", "--quiet"}).out, fmt::format(fmt::runtime(json), true));
  auto plain = args;
  plain.pop_back();
  EXPECT_EQ(issue(plain, {"--dry-run"}).out,
            "DRY-RUN: would set Start date=2025/03/01, Due date=2025-03-31 on ABC-12.\n");
  EXPECT_EQ(issue(plain, {"--dry-run", "--quiet"}).out, "");
  EXPECT_TRUE(yt.journal().empty());

  auto good = args;
  // A real run would reject the slashed date, so a valid one is put in first.
  good[3] = "2025-03-01";
  auto r = issue(good, {"--quiet"});
  EXPECT_THAT(r.out, HasSubstr("\"dry_run\": false"));
  EXPECT_THAT(r.out, HasSubstr("\"date\": \"2025-03-01\""));
}

TEST_F(ScheduleTest, FailuresKeepEarlierWrites) {
  auto bad_date = issue({"schedule", "ABC-12", "--start-date", "2025/03/01", "--due-date", "2025-03-31"});
  EXPECT_EQ(bad_date.status, 1);
  EXPECT_EQ(bad_date.err, "Error: set Start date on ABC-12\n\nCaused by:\n    expected YYYY-MM-DD, got `2025/03/01`\n");
  // The date is parsed before its request is built, so a bad start date leaves the issue
  // untouched.
  EXPECT_TRUE(yt.journal().empty());

  // Replies in sequence: the start date write succeeds and the due date write fails.
  yt.script("POST", "/api/issues/{id}", {Reply::json("{}"), Reply::error(404)});
  auto due_failed = issue({"schedule", "ABC-12", "--start-date", "2025-03-01", "--due-date", "2025-03-31", "--json"});
  EXPECT_EQ(due_failed.status, 1);
  EXPECT_EQ(due_failed.out, "");
  EXPECT_THAT(due_failed.err, HasSubstr("Error: set Due date on ABC-12\n\nCaused by:\n    HTTP 404 from "));
  // Two requests and no third: the start date stays set, with no attempt to undo it. Even with
  // `--json` nothing is printed to standard output for the half-done run.
  EXPECT_EQ(yt.requests("POST", "/api/issues/ABC-12").size(), 2u);

  // With the url and token blanked, the error is still the one about the dates; a field name alone
  // does not count as a date.
  home.write("orvane.yml", "url: \ntoken: \n");
  auto neither = issue({"schedule", "ABC-12", "--start-field", "X"});
  EXPECT_EQ(neither.status, 1);
  EXPECT_EQ(neither.err, "Error: pass at least one of --start-date / --due-date\n");
}

class DailySyncTest : public IssueTest {
 protected:
  DailySyncTest() {
    yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::json("{}"));
    yt.on("POST", "/api/issues/{id}/comments", Reply::json("{}"));
    yt.on("POST", "/api/issues/{id}", Reply::json("{}"));
  }
  // Returns the exit status as text, the standard output and the standard error, in that order, so
  // the tests below index it with 0, 1 and 2.
  std::vector<std::string> sync(std::vector<std::string> args) {
    args.insert(args.begin(), {"daily-sync", "ABC-12"});
    auto r = issue(args);
    return {std::to_string(r.status), r.out, r.err};
  }
};

TEST_F(DailySyncTest, StepsInOrder) {
  const std::string work_path =
      "POST /api/issues/ABC-12/timeTracking/workItems?fields=date,duration(minutes),author(login),text";
  const std::string comment_path = "POST /api/issues/ABC-12/comments?fields=id,text";
  const std::string state_path = "POST /api/issues/ABC-12?fields=idReadable,customFields(name,value(name))";
  // The steps run as work log, comment, state, whatever the order of the options. Without `--work`
  // the comment doubles as the work description, and with it the two texts stay separate. `--work`
  // alone logs nothing, as the last case shows, because logging depends on `--minutes`.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> sent, bodies;
  } cases[] = {
      {{"--minutes", "30", "--comment", "Did it"},
       "Daily sync completed for ABC-12.\n- logged 30 minutes\n- added comment\n",
       {work_path, comment_path},
       {R"({"duration":{"presentation":"30m"},"text":"Did it"})", R"({"text":"Did it"})"}},
      {{"--state", "In Progress", "--comment", "C", "--work", "W", "--minutes", "45"},
       "Daily sync completed for ABC-12.\n- logged 45 minutes\n- added comment\n- set state to In Progress\n",
       {work_path, comment_path, state_path},
       {R"({"duration":{"presentation":"45m"},"text":"W"})", R"({"text":"C"})",
        R"({"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"In Progress"}}]})"}},
      {{"--state", "Done", "--work", "ignored"},
       "Daily sync completed for ABC-12.\n- set state to Done\n",
       {state_path},
       {R"({"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"Done"}}]})"}},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = sync(c.args);
    EXPECT_EQ(r[0], "0") << r[2];
    EXPECT_EQ(r[1], c.out);
    EXPECT_EQ(sent(), c.sent);
    // Collected from the whole journal, as the requests go to different paths and their order is
    // part of the check.
    std::vector<std::string> got;
    for (const auto& req : yt.journal()) got.push_back(req.body);
    EXPECT_EQ(got, c.bodies);
  }
  EXPECT_EQ(issue({"daily-sync", "ABC-12", "--state", "Done"}, {"--quiet"}).out, "");
}

TEST_F(DailySyncTest, NothingAskedOrNoDescription) {
  // Zero minutes count as not given, so the third case has nothing to do despite its work text.
  // With real minutes a description is required, and empty strings do not satisfy it.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "nothing to do: provide --minutes, --comment, or --state"},
      {{"--work", "W"}, "nothing to do: provide --minutes, --comment, or --state"},
      {{"--minutes", "0", "--work", "W"}, "nothing to do: provide --minutes, --comment, or --state"},
      {{"--minutes", "30"}, "work log requires --work or --comment when --minutes is set"},
      {{"--minutes", "30", "--work", "", "--comment", ""}, "work log requires --work or --comment when --minutes is set"},
  };
  for (const auto& c : cases) {
    auto r = sync(c.args);
    EXPECT_EQ(r[0], "1");
    EXPECT_EQ(r[1], "");
    EXPECT_EQ(r[2], "Error: " + c.error + "\n");
  }
  EXPECT_EQ(sync({"--minutes", "-1"})[0], "2");
  // 4294967296 is 2^32, one more than an unsigned 32-bit value can hold. Like the negative number
  // it ends with status 2, where the checks above give 1.
  EXPECT_EQ(sync({"--minutes", "4294967296"})[0], "2");
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(DailySyncTest, PartialSyncListsDoneSteps) {
  yt.on("POST", "/api/issues/{id}/comments", Reply::error(403));
  auto r = issue({"daily-sync", "ABC-12", "--minutes", "30", "--comment", "C", "--state", "Done"});
  EXPECT_EQ(r.status, 1);
  // The steps already done go to standard output and the error to standard error, so the user can
  // see what must not be repeated.
  EXPECT_EQ(r.out, "Partial sync for ABC-12:\n- logged 30 minutes\n");
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: HTTP 403 from "));
  // The state step comes after the failed comment and is not attempted.
  EXPECT_TRUE(yt.requests("POST", "/api/issues/ABC-12").empty());

  // Quiet drops the list of completed steps as well.
  EXPECT_EQ(issue({"daily-sync", "ABC-12", "--minutes", "30", "--comment", "C"}, {"--quiet"}).out, "");

  // The first step failing leaves nothing to list.
  yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::error(400));
  auto first = issue({"daily-sync", "ABC-12", "--minutes", "30", "--comment", "C"});
  EXPECT_EQ(first.status, 1);
  // Not even the `Partial sync` heading is printed when no step was completed.
  EXPECT_EQ(first.out, "");
}

TEST_F(DailySyncTest, DryRunValidatesNothing) {
  // Inputs that a real run refuses are accepted here: no options at all gives just the heading,
  // and minutes without a description show empty parentheses. The description falls back to the
  // comment as in a real run.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, "DRY-RUN: would run daily sync for ABC-12:\n"},
      {{"--minutes", "30"}, "DRY-RUN: would run daily sync for ABC-12:\n- log 30 minutes ()\n"},
      {{"--minutes", "30", "--comment", "C", "--state", "Done"},
       "DRY-RUN: would run daily sync for ABC-12:\n- log 30 minutes (C)\n- add comment: C\n- set state to Done\n"},
      {{"--minutes", "5", "--work", "W", "--comment", "C"},
       "DRY-RUN: would run daily sync for ABC-12:\n- log 5 minutes (W)\n- add comment: C\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"daily-sync", "ABC-12"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = issue(args, {"--dry-run"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(issue(args, {"--dry-run", "--quiet"}).out, "");
  }
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::testing
