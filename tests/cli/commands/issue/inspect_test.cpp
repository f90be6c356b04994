/*
 * Runs `issue inspect` against a fake server and checks the report it assembles from five reads:
 * the issue, its comments, work items, sprints and links. The fixture registers a full set of
 * replies, and tests replace individual ones before running the command. The issue read is the
 * essential one: its failure ends the command, while a failed comments read or an unreadable link
 * entry turns into a warning beside the remaining data.
 */
#include <gmock/gmock.h>

#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// 2023-11-14 22:13 UTC
constexpr std::int64_t kT = 1700000000000;

// Ids count from 1, so c1 is the oldest in list order. The double space and the newline in the
// text make the whitespace folding visible: `comment  3\n line` is expected as `comment 3 line`.
std::string comments(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i)
    out += fmt::format(R"({}{{"id":"c{}","created":{},"text":"comment  {}\n line","author":{{"login":"ann"}}}})",
                       i > 1 ? "," : "", i, kT, i);
  return out + "]";
}

class IssueInspectTest : public CommandTest {
 protected:
  IssueInspectTest() {
    // The `js` delimiter is needed because `Assignee(s)"` contains the sequence that would end a
    // plain raw string. The data is uneven on purpose of the report test: CRLF line ends, a
    // lower-case `state`, a plural assignee field and a null value.
    yt.on("GET", "/api/issues/{id}", Reply::json(R"js({"idReadable":"ABC-1","summary":"Fix it",
      "description":"first\r\nsecond\r\n",
      "tags":[{"id":"t1","name":"ui"},{"id":"t2","name":"urgent"}],
      "customFields":[{"name":"Type","value":{"name":"Bug"}},{"name":"state","value":{"name":"Open"}},
                      {"name":"Assignee(s)","value":[{"login":"a","fullName":"Ann"},{"login":"b","fullName":"Bo"}]},
                      {"name":"Estimation","value":{"minutes":90,"presentation":"1h 30m"}},
                      {"name":"Spent time","value":null}]})js"));
    // Seven comments, two more than the text report shows.
    yt.on("GET", "/api/issues/{id}/comments", Reply::json(comments(7)));
    // An empty presentation with 90 minutes has to be rendered from the number as `1h 30m`; zero
    // minutes without a presentation renders as nothing.
    yt.on("GET", "/api/issues/{id}/timeTracking/workItems", Reply::json(R"([
      {"date":)" + std::to_string(kT) + R"(,"duration":{"minutes":90,"presentation":""},"author":{"fullName":"Bo"},"text":"work"},
      {"date":)" + std::to_string(kT) + R"(,"duration":{"minutes":0},"author":{},"text":""}])"));
    yt.on("GET", "/api/issues/{id}/sprints",
          Reply::json(R"([{"id":"s1","name":"Sprint 1","isCurrent":true},{"id":"s2","name":"Sprint 2"}])"));
    // Five link groups, one for each way of choosing a label. The first has no direction and is
    // treated as outward, the BOTH group has no issues and so prints no line, and the last has a
    // number as direction, which cannot be read.
    yt.on("GET", "/api/issues/{id}/links", Reply::json(R"([
      {"linkType":{"name":"Depend","localizedName":"","sourceToTarget":"depends on","targetToSource":"is required for"},
       "issues":[{"idReadable":"ABC-2","summary":"Other","resolved":5}]},
      {"direction":"INWARD","linkType":{"name":"","targetToSource":"subtask of"},"issues":[{"idReadable":"ABC-3","summary":"Sub"}]},
      {"direction":"BOTH","linkType":{"name":"","localizedName":"Verwandt"},"issues":[]},
      {"direction":"OUTWARD","linkType":{"name":""},"issues":[{"idReadable":"ABC-4","summary":"Plain"}]},
      {"direction":7}])"));
  }
};

TEST_F(IssueInspectTest, ReportShowsFieldsLatestEntriesAndLinks) {
  // The id is lower case here: it goes into the request path as typed, while the heading shows the
  // `idReadable` from the reply.
  auto r = run({"-q", "--dry-run", "issue", "inspect", "abc-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // State is N/A because the field is named `state` and the match is case-sensitive, whereas
  // `Assignee(s)` does fill the Assignee row. A link is labelled by its type name; when that is
  // empty the inward group falls back to `subtask of`, and the one with no names at all to
  // `linked`. The skipped entry is number 4 because counting starts at 0.
  const std::string head =
            "ABC-1: Fix it\n"
            "\n"
            "Description:\n"
            "  first\n"
            "  second\n"
            "\n"
            "Fields:\n"
            "  Type:        Bug\n"
            "  State:       N/A\n"
            "  Priority:    N/A\n"
            "  Assignee:    Ann, Bo\n"
            "  Estimation:  1h 30m\n"
            "  Spent time:  N/A\n"
            "  Tags:        ui, urgent\n"
            "\n"
            "Sprints:\n"
            "  - Sprint 1 [current]\n"
            "  - Sprint 2\n"
            "\n"
            "Recent comments:\n"
            "  - 2023-11-14 22:13 ann: comment 3 line\n"
            "  - 2023-11-14 22:13 ann: comment 4 line\n"
            "  - 2023-11-14 22:13 ann: comment 5 line\n"
            "  - 2023-11-14 22:13 ann: comment 6 line\n"
            "  - 2023-11-14 22:13 ann: comment 7 line\n"
            "\n"
            "Recent work items:\n"
            "  - 2023-11-14 22:13 1h 30m Bo: work\n"
            "  - 2023-11-14 22:13  unknown: \n"
            "\n"
            "Links:\n"
            "  - Depend: ABC-2 Other [resolved]\n"
            "  - subtask of: ABC-3 Sub\n"
            "  - linked: ABC-4 Plain\n"
            "\n"
            "Warnings:\n"
            "  - links: skipped entry 4: ";
  // Compares just the prefix, since the warning goes on with the reason for the failure, which
  // this test does not pin.
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(targets("GET", "/api/issues/abc-1").front(),
            "/api/issues/abc-1?fields=idReadable,summary,description,tags(id,name),"
            "customFields(name,value(login,fullName,presentation,name,minutes))");
}

TEST_F(IssueInspectTest, JsonCarriesEverythingWithDirectionsAndVerbs) {
  auto r = run({"issue", "inspect", "ABC-1", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\"id\": \"c1\""));  // all seven comments, not the last five
  EXPECT_THAT(r.out, HasSubstr("\"id\": \"c7\""));
  // The missing direction is written out as OUTWARD and the missing `directed` as false. The verb
  // is the direction's name, `depends on`, where the text report shows the type name.
  EXPECT_THAT(r.out, HasSubstr("    {\n      \"direction\": \"OUTWARD\",\n      \"linkType\": {\n"
                               "        \"name\": \"Depend\",\n        \"localizedName\": \"\",\n"
                               "        \"sourceToTarget\": \"depends on\",\n        \"targetToSource\": \"is required for\",\n"
                               "        \"directed\": false\n      },\n      \"verb\": \"depends on\",\n"));
  // Optional names the server did not send are left out, but the empty `name` it did send is kept.
  EXPECT_THAT(r.out, HasSubstr("\"direction\": \"INWARD\",\n      \"linkType\": {\n        \"name\": \"\",\n"
                               "        \"targetToSource\": \"subtask of\",\n        \"directed\": false\n      },\n"
                               "      \"verb\": \"subtask of\",\n"));
  EXPECT_THAT(r.out, ::testing::StartsWith("{\n  \"issue\": {\n    \"idReadable\": \"ABC-1\",\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("\n  ]\n}\n"));
  EXPECT_THAT(r.out, HasSubstr("  \"warnings\": [\n    \"links: skipped entry 4: "));
}

TEST_F(IssueInspectTest, FailedSideReadsBecomeWarnings) {
  // These replies override the constructor's; work items and sprints keep theirs.
  yt.on("GET", "/api/issues/{id}", Reply::json(R"({"idReadable":"ABC-1","summary":"s"})"));
  yt.on("GET", "/api/issues/{id}/comments", Reply::error(403));
  yt.on("GET", "/api/issues/{id}/links", Reply::json("[]"));
  auto r = run({"issue", "inspect", "ABC-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\nDescription:\n  (none)\n"));
  EXPECT_THAT(r.out, HasSubstr("  Tags:        N/A\n"));
  EXPECT_THAT(r.out, HasSubstr("\nRecent comments:\n  (none)\n"));
  // The links section is genuinely empty and adds no warning, while the failed comments read shows
  // the same `(none)` but is told apart by its warning.
  EXPECT_THAT(r.out, HasSubstr("\nLinks:\n  (none)\n\nWarnings:\n  - comments: HTTP 403 from " + yt.base_url() +
                               "/api/issues/ABC-1/comments?fields="));
  auto json = run({"issue", "inspect", "ABC-1", "--json"});
  EXPECT_THAT(json.out, HasSubstr("  \"comments\": [],\n"));
  EXPECT_THAT(json.out, HasSubstr("  \"links\": [],\n  \"warnings\": [\n    \"comments: HTTP 403 from "));

  // With no failures left the text report drops the Warnings heading entirely, but JSON keeps the
  // key with an empty array.
  yt.on("GET", "/api/issues/{id}/comments", Reply::json("[]"));
  EXPECT_THAT(run({"issue", "inspect", "ABC-1"}).out, ::testing::EndsWith("\nLinks:\n  (none)\n"));
  EXPECT_THAT(run({"issue", "inspect", "ABC-1", "--json"}).out, ::testing::EndsWith("\"warnings\": []\n}\n"));

  yt.on("GET", "/api/issues/{id}", Reply::error(404));
  // Without this the count below would include the earlier runs.
  yt.clear_journal();
  auto failed = run({"issue", "inspect", "NOPE-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("Error: inspect issue\n\nCaused by:\n    HTTP 404 from "));
  EXPECT_EQ(yt.journal().size(), 1u);  // no side read after the issue read failed
}

}  // namespace
}  // namespace orvane::testing
