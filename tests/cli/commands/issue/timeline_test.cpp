/*
 * Runs issue timeline, also reachable as gantt, against a fake YouTrack server with two linked
 * issues. Issues are named by id or found through a query, each one is fetched separately, and its
 * custom fields and links become a row with start, end, estimate, assignees, dependencies, parent
 * and children. One issue has its end computed from start and estimate, the other has a stored due
 * date, so both paths are covered in table and JSON form.
 */
#include <gmock/gmock.h>

#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// 2024-01-01 00:00 UTC
constexpr std::int64_t kDay = 1704067200000;

class IssueTimelineTest : public CommandTest {
 protected:
  IssueTimelineTest() {
    // P-1 has a start and 960 minutes but no due date; P-2 has a due date five days after kDay, a
    // negative estimate and no start. The link names differ in letter case, "Parent for", "parent
    // for" and "DEPENDS ON", and must still be recognised. "p2" is a second spelling that answers
    // as P-2, and other ids get a 404.
    yt.on("GET", "/api/issues/{id}", [](const RecordedRequest& r) {
      const std::string id = r.capture("id");
      if (id == "P-1")
        return Reply::json(fmt::format(R"({{"idReadable":"P-1","summary":"Parent   task\nwith a summary of 41 bytes!!!",
          "customFields":[{{"name":"Start date","value":{}}},{{"name":"Estimation","value":{{"minutes":960}}}},
                          {{"name":"Assignee","value":[{{"fullName":"Ann"}},{{"fullName":""}},{{"fullName":"Bo"}}]}}],
          "links":[{{"direction":"OUTWARD","linkType":{{"sourceToTarget":"Parent for","targetToSource":"subtask of"}},
                     "issues":[{{"idReadable":"P-2"}}]}}]}})",
                                       kDay));
      if (id == "p2" || id == "P-2")
        return Reply::json(fmt::format(R"({{"idReadable":"P-2","summary":"Child",
          "customFields":[{{"name":"Due date","value":{}}},{{"name":"Estimation","value":{{"minutes":-5}}}}],
          "links":[{{"direction":"INWARD","linkType":{{"sourceToTarget":"parent for","targetToSource":"subtask of"}},
                     "issues":[{{"idReadable":"P-1"}}]}},
                   {{"linkType":{{"sourceToTarget":"DEPENDS ON","targetToSource":"is required for"}},
                     "issues":[{{"idReadable":"P-3"}},{{"idReadable":"P-4"}}]}}]}})",
                                       kDay + 5 * 86400000LL));
      return Reply::error(404);
    });
  }
};

TEST_F(IssueTimelineTest, TableShowsComputedAndStoredEnds) {
  for (const char* command : {"timeline", "gantt"}) {
    auto r = run({"-q", "issue", command, "P-1", "p2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // P-1 ends on 2024-01-03, two days after its start, which fits 960 minutes at 480 a day. Its
    // summary has its whitespace collapsed to 41 characters, then is cut to 37 plus "..." to fit
    // 40. The empty full name among the assignees is dropped. P-2 shows its stored date and its
    // estimate of -5 unchanged.
    EXPECT_EQ(r.out,
              std::string("+-----+------------------------------------------+------------+------------+-----------+----------+"
              "------------+--------+----------+\n") +
              "| ID  | SUMMARY                                  | START      | END        | EST (MIN) | ASSIGNEE |"
              " DEPENDS ON | PARENT | CHILDREN |\n"
              "+" + std::string(130, '=') + "+\n"
              "| P-1 | Parent task with a summary of 41 byte... | 2024-01-01 | 2024-01-03 | 960       | Ann, Bo  |"
              " -          | -      | P-2      |\n"
              "|-----+------------------------------------------+------------+------------+-----------+----------+"
              "------------+--------+----------|\n"
              "| P-2 | Child                                    | -          | 2024-01-06 | -5        | -        |"
              " P-3, P-4   | P-1    | -        |\n"
              "+-----+------------------------------------------+------------+------------+-----------+----------+"
              "------------+--------+----------+\n")
        << command;
  }
  // The request uses the id as typed, while the row shows the idReadable from the reply.
  EXPECT_EQ(targets("GET", "/api/issues/p2").front(),
            "/api/issues/p2?fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name,"
            "minutes)),links(direction,linkType(name,sourceToTarget,targetToSource),issues(idReadable))");
}

TEST_F(IssueTimelineTest, JsonLeavesOutAbsentMembers) {
  // Zero minutes per day does no harm here because the end date is stored, not computed. Missing
  // start and assignee are left out, but an empty list of children stays as [].
  auto r = run({"issue", "timeline", "p2", "--json", "--minutes-per-day", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"entries\": [\n    {\n      \"id\": \"P-2\",\n      \"summary\": \"Child\",\n"
                   "      \"estimation_minutes\": -5,\n      \"end_date\": \"2024-01-06\",\n"
                   "      \"end_date_stored\": true,\n      \"dependencies\": [\n        \"P-3\",\n        \"P-4\"\n"
                   "      ],\n      \"parent\": \"P-1\",\n      \"children\": []\n    }\n  ]\n}\n");
  // The settings come from the options: another start field leaves P-1 without an end.
  auto other = run({"issue", "timeline", "P-1", "--json", "--start-field", "start date", "--aggregation-link", "x"});
  // "start date" does not match the field "Start date", so neither a start nor an end stands
  // between the estimate and the assignee. The link name "x" matches nothing, which empties the
  // children.
  EXPECT_THAT(other.out, HasSubstr("\"estimation_minutes\": 960,\n      \"assignee\": \"Ann, Bo\",\n"
                                   "      \"dependencies\": [],\n      \"children\": []\n"));
}

TEST_F(IssueTimelineTest, QueryResolvesTheIssueSet) {
  yt.on("GET", "/api/issues", Reply::json("[]"));
  // After the subcommand -q is short for --query; placed before "issue" it is the global quiet
  // flag.
  auto none = run({"issue", "timeline", "-q", "project: P #Unresolved"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No issues.\n");
  EXPECT_EQ(targets("GET", "/api/issues"),
            std::vector<std::string>{"/api/issues?fields=idReadable&query=project%3A%20P%20%23Unresolved&$top=100&$skip=0"});
  // An empty query counts as given, so this succeeds where a call with neither ids nor query
  // fails.
  EXPECT_EQ(run({"issue", "timeline", "--query", "", "--json"}).out, "{\n  \"entries\": []\n}\n");

  yt.on("GET", "/api/issues", Reply::json(R"([{"idReadable":"P-2"},{"idReadable":"P-2"}])"));
  auto twice = run({"issue", "timeline", "--query", "x"});
  // An issue returned twice by the query is neither merged nor cached: it is fetched twice and
  // gets two rows.
  EXPECT_EQ(yt.requests("GET", "/api/issues/P-2").size(), 2u);
  // Seven lines are the top border, header, header rule, first row, divider, second row and bottom
  // border.
  EXPECT_EQ(std::count(twice.out.begin(), twice.out.end(), '\n'), 7);  // two rows
}

TEST_F(IssueTimelineTest, Failures) {
  home.write("orvane.yml", "url: \"\"\ntoken: \"\"\n");
  // With the url and token blank too, the missing ids are reported first, so the arguments are
  // checked before the connection settings.
  auto nothing = run({"issue", "timeline"});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "Error: provide one or more issue ids or --query\n");
  EXPECT_EQ(run({"issue", "timeline", "P-1"}).err,
            "Error: url and token must be set; run 'orvane auth login --base-url <url>'\n");
  // Usage errors, here ids combined with a query and a fraction where a whole number is needed,
  // exit with 2; failures while running exit with 1.
  EXPECT_EQ(run({"issue", "timeline", "P-1", "--query", "x"}).status, 2);
  EXPECT_EQ(run({"issue", "timeline", "P-1", "--minutes-per-day", "1.5"}).status, 2);

  home.write("orvane.yml", fmt::format("url: {}\ntoken: {}\n", yt.base_url(), FakeYouTrack::kToken));
  auto unknown = run({"issue", "timeline", "P-1", "NOPE-1", "P-2"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_THAT(unknown.err, HasSubstr("Error: build timeline\n\nCaused by:\n    HTTP 404 from "));
  // Issues are fetched in the order given and the first failure ends the run, so P-2 is never
  // requested and no partial table is printed.
  EXPECT_TRUE(yt.requests("GET", "/api/issues/P-2").empty());
}

}  // namespace
}  // namespace orvane::testing
