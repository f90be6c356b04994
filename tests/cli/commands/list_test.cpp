/*
 * Runs the list and search commands against a fake YouTrack server and checks paging, query text,
 * ordering, tables and JSON. Both commands ask for the same issue fields and read page after page
 * unless a limit is given; list also reads the sprints of its issues, which is why the fixtures
 * answer that route with an empty array by default. The two helpers that split an issue id for
 * sorting are tested directly, without a server.
 */
#include <gmock/gmock.h>

#include "cli/commands/list/list.h"
#include "fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// Expected at the front of the query string for both list and search, so a change to the requested
// fields has to be made here as well.
constexpr std::string_view kFields =
    "fields=idReadable,summary,customFields(name,value(login,fullName,presentation,name)),assignee(fullName,login)";

// Builds issues P-1 to P-count in ascending order. The comma goes before each element but the
// first, so a count of 0 would still give a valid "[]".
std::string issues_json(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i)
    out += fmt::format(R"({}{{"id":"2-{}","idReadable":"P-{}","summary":"s{}","customFields":[]}})",
                       i > 1 ? "," : "", i, i, i);
  return out + "]";
}

class ListTest : public CommandTest {
 protected:
  ListTest() { yt.on("GET", "/api/issues/{id}/sprints", Reply::json("[]")); }
};

TEST_F(ListTest, ReadsEveryPage) {
  // With 250 issues the pages hold 100, 100 and 50, and the short one ends the reading. With 200
  // the second page is full, which does not reveal the end, so a third, empty page is read as
  // well.
  for (int count : {250, 200}) {
    yt.collection("/api/issues", issues_json(count));
    yt.clear_journal();
    auto r = run({"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(fmt::format("\n{} issues\n", count)));
    const std::string base = fmt::format("/api/issues?{}&query=%23Unresolved%20for%3Ame", kFields);
    EXPECT_EQ(targets("GET", "/api/issues"),
              (std::vector<std::string>{base + "&$top=100&$skip=0", base + "&$top=100&$skip=100",
                                        base + "&$top=100&$skip=200"}))
        << count;
  }
}

TEST_F(ListTest, TopOrSkipReadOnePage) {
  yt.collection("/api/issues", issues_json(3));
  // Either option alone turns paging off: one request, carrying only the option that was given.
  // Without a query the default "#Unresolved for:me" is used; a given one is trimmed.
  run({"list", "--top", "5"});
  run({"list", "--skip", "100", "-q", "  for: alice  "});
  const std::string base = fmt::format("/api/issues?{}&query=", kFields);
  EXPECT_EQ(targets("GET", "/api/issues"),
            (std::vector<std::string>{base + "%23Unresolved%20for%3Ame&$top=5", base + "for%3A%20alice&$skip=100"}));
  // Contradictory options are usage errors and exit with 2.
  EXPECT_EQ(run({"list", "--all", "--top", "5"}).status, 2);
  EXPECT_EQ(run({"list", "-q", "x", "-s", "S"}).status, 2);
}

TEST_F(ListTest, SprintFilterNeedsABoard) {
  auto r = run({"list", "-s", "Sprint 1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("board"));
  // The missing board is noticed before anything is sent to the server.
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ListTest, GroupsByProjectAndNumbersRows) {
  yt.collection("/api/issues", R"js([
    {"id":"1","idReadable":"ABC-10","summary":"ten","customFields":[
      {"name":"Type","value":{"name":"Bug"}},{"name":"State","value":{"name":"Open"}},
      {"name":"Assignee","value":{"login":"ann","fullName":"Ann Lee"}}]},
    {"id":"2","idReadable":"XY-2","summary":"two","customFields":[]},
    {"id":"3","idReadable":"ABC-9","summary":"nine","customFields":[
      {"name":"Assignee(s)","value":[{"fullName":"Bo"},{"fullName":"Cy"}]}]},
    {"id":"4","idReadable":"ABC","summary":"none","customFields":[]}])js");
  // One issue's sprints cannot be read: a warning only, and "N/A" in its row.
  yt.on("GET", "/api/issues/{id}/sprints", [](const RecordedRequest& r) {
    if (r.capture("id") == "XY-2") return Reply::error(500);
    return Reply::json(R"([{"id":"s1","name":"S1"},{"id":"s2","name":"S2"}])");
  });
  auto r = run({"list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Rows are sorted by project and then by number, so ABC-9 precedes ABC-10, which text order
  // would reverse, and ABC without a number counts as 0 and comes first. Numbering runs on across
  // projects. Assignees come from either "Assignee" or "Assignee(s)"; a missing one reads
  // "unassigned", while other missing values read "N/A".
  EXPECT_EQ(r.out,
            "+---+--------+------+--------+------------+------------+--------+------------+-------+\n"
            "| # | ID     | Type | Status | Estimation | Spent Time | Sprint | Assignee   | Title |\n"
            "+====================================================================================+\n"
            "| 1 | ABC    | N/A  | N/A    | N/A        | N/A        | S1, S2 | unassigned | none  |\n"
            "|---+--------+------+--------+------------+------------+--------+------------+-------|\n"
            "| 2 | ABC-9  | N/A  | N/A    | N/A        | N/A        | S1, S2 | Bo, Cy     | nine  |\n"
            "|---+--------+------+--------+------------+------------+--------+------------+-------|\n"
            "| 3 | ABC-10 | Bug  | Open   | N/A        | N/A        | S1, S2 | Ann Lee    | ten   |\n"
            "|---+--------+------+--------+------------+------------+--------+------------+-------|\n"
            "| 4 | XY-2   | N/A  | N/A    | N/A        | N/A        | N/A    | unassigned | two   |\n"
            "+---+--------+------+--------+------------+------------+--------+------------+-------+\n"
            "4 issues\n");
  auto ungrouped = run({"list", "--group-by", "none", "--json"});
  EXPECT_THAT(ungrouped.out, HasSubstr("\"idReadable\": \"ABC-10\""));
  // Without grouping the server's order is kept: ABC-10, XY-2, ABC-9.
  EXPECT_LT(ungrouped.out.find("ABC-10"), ungrouped.out.find("XY-2"));
  EXPECT_LT(ungrouped.out.find("XY-2"), ungrouped.out.find("ABC-9"));
}

TEST_F(ListTest, FooterAndEmptyTable) {
  yt.collection("/api/issues", "[]");
  // An empty result still prints the header and the footer, and zero takes the plural.
  EXPECT_EQ(run({"list"}).out,
            "+---+----+------+--------+------------+------------+--------+----------+-------+\n"
            "| # | ID | Type | Status | Estimation | Spent Time | Sprint | Assignee | Title |\n"
            "+==============================================================================+\n"
            "+---+----+------+--------+------------+------------+--------+----------+-------+\n"
            "0 issues\n");
  EXPECT_EQ(run({"list", "--json"}).out, "[]\n");
  yt.collection("/api/issues", issues_json(1));
  // The line break right after "issue" is what rules out "1 issues".
  EXPECT_THAT(run({"list"}).out, HasSubstr("\n1 issue\n"));
}

TEST_F(ListTest, JsonFlattensCustomFields) {
  // Custom fields become top-level members, which raises conflicts. One called "summary" must not
  // replace the real summary, one without a name is dropped, and a null value becomes an empty
  // string. Of two fields named Priority the later value wins but keeps the earlier position,
  // hence "Critical" before "Estimation".
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"A-1","summary":"real","customFields":[
      {"name":"summary","value":"fake"},{"name":"Priority","value":{"name":"Major"}},
      {"name":"","value":"x"},{"name":"Estimation","value":null},
      {"name":"Priority","value":{"presentation":"Critical"}}]}])");
  yt.on("GET", "/api/issues/{id}/sprints", Reply::json(R"([{"id":"s1","name":"S1"}])"));
  EXPECT_EQ(run({"list", "--json"}).out, R"([
  {
    "idReadable": "A-1",
    "summary": "real",
    "Priority": "Critical",
    "Estimation": "",
    "sprints": [
      {
        "id": "s1",
        "name": "S1",
        "isCurrent": false,
        "start": null,
        "finish": null,
        "archived": false
      }
    ]
  }
]
)");
  // The raw array, asked for explicitly, keeps the field that flattening left out.
  EXPECT_THAT(run({"list", "--json", "--custom-fields"}).out,
              HasSubstr("\"customFields\": [\n      {\n        \"name\": \"summary\",\n        \"value\": \"fake\""));
}

TEST(ListKeysTest, PrefixAndNumber) {
  using namespace orvane::commands::list;
  // The split is at the last dash, so "A-B-7" gives "A-B" and 7. Whatever is not entirely a number
  // counts as 0: nothing after the dash, trailing letters as in "5a", or a value too large for 64
  // bits. A leading plus is accepted.
  struct Case {
    std::string id, prefix;
    std::uint64_t number;
  } cases[] = {
      {"ABC-10", "ABC", 10}, {"ABC", "ABC", 0},  {"A-B-7", "A-B", 7}, {"X-", "X", 0},
      {"X-+5", "X", 5},      {"X-5a", "X", 0}, {"X-99999999999999999999", "X", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(project_prefix(c.id), c.prefix) << c.id;
    EXPECT_EQ(issue_number(c.id), c.number) << c.id;
  }
}

class SearchTest : public CommandTest {
 protected:
  SearchTest() { yt.on("GET", "/api/issues/{id}/sprints", Reply::json("[]")); }
};

TEST_F(SearchTest, LinesAndEmptyResult) {
  yt.collection("/api/issues", issues_json(4));
  // Separate words are joined with a space into one query, a%20b. The limit of 3 leaves out the
  // fourth issue, and each line is the id, a tab and the summary.
  auto r = run({"search", "a", "b", "--top", "3"});
  EXPECT_EQ(r.out, "P-1\ts1\nP-2\ts2\nP-3\ts3\n");
  EXPECT_EQ(targets("GET", "/api/issues").back(), fmt::format("/api/issues?{}&query=a%20b&$top=3", kFields));

  yt.collection("/api/issues", "[]");
  // An empty argument is a valid query and is sent as it is, without the default that list would
  // use; leaving the argument out is a usage error.
  auto none = run({"search", ""});
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "No issues match ``.\n");
  EXPECT_EQ(targets("GET", "/api/issues").back(), fmt::format("/api/issues?{}&query=&$top=100&$skip=0", kFields));
  EXPECT_EQ(run({"search"}).status, 2);
}

TEST_F(SearchTest, FailingPageFailsTheWholeSearch) {
  yt.script("GET", "/api/issues", {Reply::error(404)});
  auto r = run({"search", "x"});
  EXPECT_EQ(r.status, 1);
  // Nothing may reach standard output when a page fails, so a caller cannot mistake the result for
  // a complete one.
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: search\n\nCaused by:\n    HTTP 404 from "));
}

}  // namespace
}  // namespace orvane::testing
