/*
 * Checks the `summarize` helper directly and then the `issue history` command as a whole, run
 * against the fake server `yt`. The fixture serves activities in pages computed from the `$skip`
 * of the request, so a test can tell from the request journal how far the command read. A test
 * registers its replies first, runs the command, then compares the output and the recorded
 * requests. Registering the same path again within a test changes what later runs receive.
 */
#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "cli/commands/issue/history.h"
#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using commands::issue::history::summarize;

TEST(IssueHistorySummary, NamesValuesInOneLine) {
  // 70 characters exceed the limit: the expected result keeps 57 of them and adds three dots, 60
  // in total.
  const std::string long_text(70, 'x');
  // Each case pins one step of the choice. Null, an empty array and an empty string give a dash;
  // array elements are summarized one by one and joined. In an object a usable `shortName` wins
  // over `name`, but an empty or non-string one is passed over, and `localizedName` also wins over
  // `name`. Runs of whitespace shrink to one space, and an object with no known naming key is
  // shown as its JSON text.
  struct Case {
    const char* json;
    std::string text;
  } cases[] = {
      {"null", "-"},
      {"[]", "-"},
      {R"([{"name":"ui"},{"shortName":"UR","name":"urgent"}])", "ui, UR"},
      {R"({"shortName":"","name":"Open"})", "Open"},
      {R"({"localizedName":"Offen","name":"Open"})", "Offen"},
      {R"({"shortName":5,"text":"a\n\n  b"})", "a b"},
      {R"({"presentation":"P"})", "P"},
      {R"({"id":"1"})", R"({"id":"1"})"},
      {R"("")", "-"},
      {"12", "12"},
      {"true", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(summarize(nlohmann::ordered_json::parse(c.json)), c.text) << c.json;
  EXPECT_EQ(summarize(long_text), std::string(57, 'x') + "...");
}

// Builds a JSON array of `count` comment activities with ids counting up from `first`, so the
// pages of one stream do not repeat ids. A count of 0 gives `[]`. The doubled braces are literal
// braces to fmt.
std::string activities(int count, int first = 0) {
  std::string out = "[";
  for (int i = 0; i < count; ++i)
    out += fmt::format(R"({}{{"id":"a{}","timestamp":1700000000000,"category":{{"id":"CommentsCategory"}}}})",
                       i > 0 ? "," : "", first + i);
  return out + "]";
}

class IssueHistoryTest : public CommandTest {
 protected:
  // Serves `total` activities in pages of at most 100, whatever `$top` asks for. With a total of
  // 100, skip 0 yields 100 entries and skip 100 yields min(100, 0) = 0, an empty page. The outer
  // max keeps the count from going negative when the skip is past the end.
  void stream(int total) {
    // `total` is captured by value because the handler runs after `stream` has returned.
    yt.on("GET", "/api/issues/{id}/activities", [total](const RecordedRequest& r) {
      const int skip = std::stoi(r.param("$skip").value_or("0"));
      return Reply::json(activities(std::max(0, std::min(100, total - skip)), skip));
    });
  }

  // One entry per page request, in order; a request without `$skip` would show up as an empty
  // string.
  std::vector<std::string> skips() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("GET", "/api/issues/ABC-1/activities")) out.push_back(r.param("$skip").value_or(""));
    return out;
  }
};

// The second entry carries the fallbacks: timestamp 0 prints `unknown-date`, an empty author
// prints `unknown`, and an empty field name prints a dash even though its custom field is called
// State. The third has a 29-character author, which is printed whole and pushes the later columns
// right instead of being cut.
TEST_F(IssueHistoryTest, RowsArePaddedAndValuesSummarized) {
  yt.on("GET", "/api/issues/{id}/activities", Reply::json(R"([
    {"id":"1","timestamp":1700000000000,"author":{"login":"ann","fullName":"Ann Lee"},"category":{"id":"TagsCategory"},
     "field":{"name":"tags"},"removed":null,"added":[{"name":"ui"},{"name":"urgent"}]},
    {"id":"2","timestamp":0,"author":{},"category":{"id":"CustomFieldCategory"},
     "field":{"name":"","customField":{"name":"State"}},"removed":{"name":"Open"},"added":{"name":"Done"}},
    {"id":"3","timestamp":1700000000000,"author":{"fullName":"An Author Name Longer Than 25"},
     "category":{"id":"CommentsCategory"},"added":[{"text":"hello"}]}])"));
  // Quiet and dry-run are set to show that neither suppresses or alters the output of a read.
  auto r = run({"-q", "--dry-run", "issue", "history", "ABC-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Activity history for ABC-1 (3 entries):\n"
            "\n"
            "  2023-11-14 22:13 Ann Lee                   TagsCategory           tags           - -> ui, urgent\n"
            "  unknown-date unknown                   CustomFieldCategory    -              Open -> Done\n"
            "  2023-11-14 22:13 An Author Name Longer Than 25 CommentsCategory       -              - -> hello\n");
  // The categories requested when no `--category` is given. Their commas are percent-encoded,
  // while those in `fields` stay literal.
  const std::string categories =
      "IssueCreatedCategory%2CCustomFieldCategory%2CSummaryCategory%2CDescriptionCategory%2CIssueProjectCategory%2C"
      "CommentsCategory%2CLinksCategory%2CTagsCategory%2CSprintCategory%2CAttachmentsCategory%2CWorkItemCategory";
  EXPECT_EQ(targets("GET", "/api/issues/ABC-1/activities").front(),
            "/api/issues/ABC-1/activities?fields=id,timestamp,author(login,fullName),category(id),"
            "field(name,customField(name)),added(name,id,localizedName,shortName,text),"
            "removed(name,id,localizedName,shortName,text)&categories=" + categories + "&$top=100&$skip=0");

  auto json = run({"issue", "history", "ABC-1", "--json"});
  EXPECT_THAT(json.out, HasSubstr("    \"category\": {\n      \"id\": \"CustomFieldCategory\"\n    },\n"
                                  "    \"field\": {\n      \"name\": \"\",\n      \"customField\": {\n"
                                  "        \"name\": \"State\"\n      }\n    },\n"));
  // Keys the server left out appear as null in JSON, and `added` is passed through unsummarized.
  EXPECT_THAT(json.out, HasSubstr("    \"field\": null,\n    \"added\": [\n      {\n        \"text\": \"hello\"\n"
                                  "      }\n    ],\n    \"removed\": null\n  }\n]\n"));
}

TEST_F(IssueHistoryTest, FiltersWindowAndLimit) {
  stream(100);
  auto r = run({"issue", "history", "ABC-1", "--category", "CommentsCategory", "--category", "TagsCategory", "--since",
                "2024-01-02", "--until", "2024-01-03"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("Activity history for ABC-1 (100 entries):\n\n"));
  const auto request = yt.requests("GET", "/api/issues/ABC-1/activities").front();
  EXPECT_EQ(request.param("categories"), "CommentsCategory,TagsCategory");
  // The dates become milliseconds at midnight UTC: 2024-01-02 is 1704153600000, and `end` is one
  // day (86400000) later, at the start of the `--until` day.
  EXPECT_THAT(request.target, HasSubstr("&categories=CommentsCategory%2CTagsCategory&start=1704153600000"
                                        "&end=1704240000000&$top=100"));
  EXPECT_EQ(skips(), std::vector<std::string>{"0"});  // the limit of 100 was reached

  // A limit of 150 is not met by the first full page, so a second request at skip 100 follows and
  // its empty page ends the reading. With a limit of 5 the server still sends 100 entries, so the
  // cut to 5 has to happen in the command.
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> skips;
    std::string head;
  } cases[] = {
      {{"--limit", "150"}, {"0", "100"}, "(100 entries)"},
      {{"--limit", "5"}, {"0"}, "(5 entries)"},
      {{"--category", ""}, {"0"}, "(100 entries)"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    std::vector<std::string> args = {"issue", "history", "ABC-1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto out = run(args);
    EXPECT_THAT(out.out, HasSubstr(c.head));
    EXPECT_EQ(skips(), c.skips);
  }
  // The journal now holds just the last case, whose empty `--category` is sent as an empty value
  // and not replaced by the default list.
  EXPECT_EQ(yt.requests("GET", "/api/issues/ABC-1/activities").front().param("categories"), "");

  stream(0);
  EXPECT_EQ(run({"issue", "history", "ABC-1"}).out, "No activities for ABC-1 in the requested window.\n");
  EXPECT_EQ(run({"issue", "history", "ABC-1", "--json"}).out, "[]\n");
}

TEST_F(IssueHistoryTest, RefusesBadArgumentsBeforeReading) {
  // Exact messages for values that parse as options but fail the command's own checks. With both
  // dates bad, `--since` is reported first; `2024-1-1` fails because month and day need two
  // digits.
  struct Case {
    std::vector<std::string> options;
    std::string err;
  } cases[] = {
      {{"--limit", "0"}, "Error: --limit must be at least 1\n"},
      {{"--since", "2024-13-01"}, "Error: --since\n\nCaused by:\n    expected YYYY-MM-DD, got `2024-13-01`\n"},
      {{"--since", "x", "--until", "y"}, "Error: --since\n\nCaused by:\n    expected YYYY-MM-DD, got `x`\n"},
      {{"--until", "2024-1-1"}, "Error: --until\n\nCaused by:\n    expected YYYY-MM-DD, got `2024-1-1`\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"issue", "history", "ABC-1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(run({"issue", "history", "ABC-1", "--limit", "-1"}).status, 2);
  // Nothing clears the journal in this test, so this covers the loop and the negative limit alike.
  EXPECT_TRUE(yt.journal().empty());

  yt.on("GET", "/api/issues/{id}/activities", Reply::error(400));
  EXPECT_THAT(run({"issue", "history", "ABC-1"}).err,
              HasSubstr("Error: list issue activities\n\nCaused by:\n    HTTP 400 from "));
}

}  // namespace
}  // namespace orvane::testing
