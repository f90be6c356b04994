// The link tools: listings, linking and unlinking through the slot a verb
// names, and the linked-issue counts read after each write.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcp/tools/issue_tools_fixture.h"
#include "mcp/tools/links.h"

namespace orvane::mcp::issue_testing {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Both slots of a directed type, an empty symmetric slot and a slot without direction.
constexpr const char* kSlots = R"([
  {"id":"1-1","direction":"OUTWARD","issues":[{"idReadable":"B-1"}],
   "linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for","directed":true}},
  {"id":"1-2","direction":"INWARD","issues":[{"idReadable":"C-1"},{"idReadable":"C-2"}],
   "linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for","directed":true}},
  {"id":"1-3","direction":"BOTH","issues":[],
   "linkType":{"name":"Relates","sourceToTarget":"relates to","targetToSource":"relates to","directed":false}},
  {"id":"1-4","issues":[{"idReadable":"D-1"}],
   "linkType":{"name":"Subtask","sourceToTarget":"parent for","targetToSource":"subtask of","directed":true}}
])";

// The path is spelled out for one issue, so it serves both as a route pattern and as the exact
// path that requests() compares with.
constexpr const char* kSlotsPath = "/api/issues/A-1/links";

using LinkToolTest = IssueToolTest;

// Nothing is sorted, merged or filled in but the flag: the second "Relates" stays a separate
// entry, absent verbs are left out, a null localizedName does not appear, and a missing "directed"
// reads as false.
TEST_F(LinkToolTest, ListingsKeepTheServersOrder) {
  yt.on("GET", "/api/issueLinkTypes",
        Reply::json(R"([{"name":"Relates","sourceToTarget":"relates to","targetToSource":"relates to","directed":false},
                        {"name":"Depend","localizedName":null,"directed":true},{"name":"Relates"}])"));
  EXPECT_EQ(json_of("list_link_types", "{}"),
            ordered_json::parse(R"([{"name":"Relates","sourceToTarget":"relates to","targetToSource":"relates to",
                                     "directed":false},{"name":"Depend","directed":true},
                                    {"name":"Relates","directed":false}])"));

  yt.on("GET", kSlotsPath, Reply::json(kSlots));
  // Three of the four slots are listed. The empty "Relates" slot is dropped, and the "Subtask"
  // slot, which has no direction, is listed as OUTWARD with its source-to-target verb.
  EXPECT_EQ(json_of("list_issue_links", R"({"issue_id":"A-1"})"),
            ordered_json::parse(R"([
              {"link_type":"Depend","direction":"OUTWARD","verb":"depends on","targets":["B-1"]},
              {"link_type":"Depend","direction":"INWARD","verb":"is required for","targets":["C-1","C-2"]},
              {"link_type":"Subtask","direction":"OUTWARD","verb":"parent for","targets":["D-1"]}])"));

  yt.on("GET", "/api/issues/{id}/links", Reply::error(404));
  McpError e = error_of("list_issue_links", R"({"issue_id":"Z-1"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from "));
}

// The second reading of the slots differs from the first by B-2 under "depends on", while the
// write goes through "is required for". Counts worked out from the request would give 3 for "is
// required for"; the expected 2 and 2 can come only from the reading made after the write.
TEST_F(LinkToolTest, LinkWritesThroughTheChosenSlotAndCountsAfterwards) {
  const std::string after = ordered_json::parse(kSlots).dump();
  ordered_json grown = ordered_json::parse(kSlots);
  grown[0]["issues"].push_back({{"idReadable", "B-2"}});
  yt.script("GET", kSlotsPath, {Reply::json(after), Reply::json(grown.dump())});
  yt.on("POST", "/api/issues/A-1/links/{slot}/issues", Reply::json("{}"));

  // The verb is matched without regard to case or outer spaces, yet the reply repeats the
  // arguments exactly as they were given.
  ordered_json got = json_of("link_issues", R"({"issue_id":"A-1","link_type":"  Is Required FOR ","target_issue_id":"b-2"})");
  // Compared as text, which also pins the order of the members. The empty "relates to" slot has no
  // count, not a zero.
  EXPECT_EQ(got.dump(), R"({"ok":true,"issue_id":"A-1","link_type":"  Is Required FOR ","target_issue_id":"b-2",)"
                        R"("linkedIssueCounts":{"depends on":2,"is required for":2,"parent for":1}})");
  // Slot 1-2 is the inward side of "Depend", the one whose verb is "is required for"; 1-1 would
  // turn the link round.
  auto posts = yt.requests("POST", "/api/issues/A-1/links/1-2/issues");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(ordered_json::parse(posts[0].body), ordered_json::parse(R"({"idReadable":"b-2"})"));
  // One reading chooses the slot and one supplies the counts.
  EXPECT_EQ(yt.requests("GET", kSlotsPath).size(), 2u);
}

TEST_F(LinkToolTest, LinkFailuresAreInternalErrors) {
  // A type with neither verb offers nothing to choose from, which the message shows as "(none)".
  // The requested verb is quoted with its spaces.
  yt.on("GET", "/api/issues/A-1/links", Reply::json(R"([{"id":"1-1","linkType":{"name":"Plain"},"issues":[]}])"));
  EXPECT_EQ(error_of("link_issues", R"({"issue_id":"A-1","link_type":" blocks ","target_issue_id":"B-1"})"),
            (McpError{kInternalError, "link type ' blocks ' not found; available verbs: (none)", std::nullopt}));

  yt.on("GET", "/api/issues/A-1/links", Reply::json(kSlots));
  yt.on("POST", "/api/issues/A-1/links/{slot}/issues", Reply::error(400));
  // An issue linked to itself still reaches the server, whose 400 becomes the tool's error. The
  // address in the message shows that slot 1-1 was chosen.
  McpError e = error_of("link_issues", R"({"issue_id":"A-1","link_type":"depends on","target_issue_id":"A-1"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 400 from " + url("/api/issues/A-1/links/1-1/issues")));

  // The link is made, but the counts cannot be read: the call fails.
  yt.script("GET", kSlotsPath, {Reply::json(kSlots), Reply::error(404)});
  // Routes are searched from the newest, so this one hides the 400 set above and lets the write
  // succeed.
  yt.on("POST", "/api/issues/A-1/links/{slot}/issues", Reply::json("{}"));
  e = error_of("link_issues", R"({"issue_id":"A-1","link_type":"depends on","target_issue_id":"B-9"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from "));
}

// The slots name their issues only by readable id, so the given "2-17" must be looked up as B-1
// before it can be found among the links, and the DELETE then uses the database id.
TEST_F(LinkToolTest, RemoveDeletesTheTargetByItsDatabaseId) {
  ordered_json emptied = ordered_json::parse(kSlots);
  for (auto& slot : emptied) slot["issues"] = ordered_json::array();
  yt.script("GET", kSlotsPath, {Reply::json(kSlots), Reply::json(emptied.dump())});
  yt.on("GET", "/api/issues/{id}", Reply::json(R"({"id":"2-17","idReadable":"B-1"})"));
  yt.on("DELETE", "/api/issues/A-1/links/{slot}/issues/{target}", Reply::json(""));

  // A type's name is accepted in place of a verb. Two slots carry "Depend", and the request below
  // goes to 1-1, which holds B-1.
  ordered_json got = json_of("remove_issue_link", R"({"issue_id":"A-1","link_type":"Depend","target_issue_id":"2-17"})");
  // With every slot emptied the counts are still present, as an empty object.
  EXPECT_EQ(got.dump(), R"({"ok":true,"issue_id":"A-1","link_type":"Depend","target_issue_id":"2-17",)"
                        R"("linkedIssueCounts":{}})");
  // The lookup must come before the DELETE, which needs its id. The wildcards leave the first and
  // last requests open.
  EXPECT_THAT(sent(), ElementsAre(::testing::_, "GET /api/issues/2-17?fields=id,idReadable",
                                  "DELETE /api/issues/A-1/links/1-1/issues/2-17", ::testing::_));
}

// An unknown verb or a link that does not exist is kInvalidParams here, whereas link_issues
// reports an unknown verb as kInternalError.
TEST_F(LinkToolTest, RemoveTellsTheCallersMistakesFromServerFailures) {
  yt.on("GET", kSlotsPath, Reply::json(kSlots));
  yt.on("GET", "/api/issues/{id}", Reply::json(R"({"id":"2-99","idReadable":"E-5"})"));
  // The first message has the verb trimmed and the issue as the server writes it, E-5 for "e-5".
  // The second lists the verbs of both sides of each type, sorted and without repeats, even those
  // whose slot is empty.
  struct Case {
    const char* arguments;
    McpError error;
  } cases[] = {
      {R"({"issue_id":"A-1","link_type":" depends on ","target_issue_id":"e-5"})",
       {kInvalidParams, "no 'depends on' link from A-1 to E-5", std::nullopt}},
      {R"({"issue_id":"A-1","link_type":"blocks","target_issue_id":"E-5"})",
       {kInvalidParams,
        "link type 'blocks' not found; available verbs: depends on, is required for, parent for, relates to, "
        "subtask of",
        std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error_of("remove_issue_link", c.arguments), c.error);
  }
  // An unknown target is the server's answer, not a missing link.
  yt.on("GET", "/api/issues/{id}", Reply::error(404));
  McpError e = error_of("remove_issue_link", R"({"issue_id":"A-1","link_type":"depends on","target_issue_id":"X-0"})");
  EXPECT_EQ(e.code, kInternalError);
  EXPECT_THAT(e.message, StartsWith("HTTP 404 from " + url("/api/issues/X-0?fields=id,idReadable")));
  // The journal covers the whole test, so this holds for the table's cases as well as for the
  // unknown target.
  EXPECT_TRUE(yt.requests("DELETE", "/api/issues/A-1/links/1-1/issues/2-99").empty());
}

// "relates to" gets 2 + 1 = 3 from two types. "Zed", with an empty verb, and "NoVerb", with none,
// are counted under the type's name, and "Empty" has no targets and so no key. Capitals sort
// before small letters, and "relates" before the longer "relates to".
TEST(LinkedIssueCounts, KeysInByteOrderSummedPerVerbOrType) {
  std::vector<models::IssueLinkSummary> summaries = {
      {"Relates", "BOTH", "relates to", {"A-1", "A-2"}},
      {"Other", "OUTWARD", "relates to", {"A-3"}},
      {"Zed", "OUTWARD", "", {"A-4"}},
      {"NoVerb", "INWARD", std::nullopt, {"A-5"}},
      {"Empty", "OUTWARD", "x", {}},
      {"Up", "OUTWARD", "relates", {"A-6"}},
  };
  EXPECT_EQ(tools::issues::build_linked_issue_counts(summaries).dump(),
            R"({"NoVerb":1,"Zed":1,"relates":1,"relates to":3})");
}

}  // namespace
}  // namespace orvane::mcp::issue_testing
