/*
 * Checks how a verb is turned into one of an issue's link slots, and how links are then listed,
 * created and deleted through that slot. A slot pairs a link type with a direction and holds the
 * issues linked that way. The tests share one canned set of slots for issue A-1 and compare the
 * exact sequence of requests, since creating and deleting each read the slots first and stop there
 * when the verb matches none.
 */
#include "client/api/links.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::RecordedRequest;
using orvane::testing::Reply;
using models::IssueLinkSummary;

// Flattens the journal to method and target, so one comparison covers both which requests were
// made and their order.
std::vector<std::string> sent(const FakeYouTrack& yt) {
  std::vector<std::string> out;
  for (const auto& r : yt.journal()) out.push_back(r.method + " " + r.target);
  return out;
}

constexpr const char* kSlotsTarget =
    "GET /api/issues/A-1/links?fields=id,direction,linkType(name,localizedName,sourceToTarget,targetToSource,"
    "directed),issues(idReadable,summary)&$top=100&$skip=0";

// Both slots of a directed type, an empty symmetric slot and a slot without direction.
constexpr const char* kSlots = R"([
  {"id":"1-1","direction":"OUTWARD","issues":[{"idReadable":"B-1","summary":"b"}],
   "linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for","directed":true}},
  {"id":"1-2","direction":"INWARD","issues":[{"idReadable":"C-1"}],
   "linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for","directed":true}},
  {"id":"1-3","direction":"BOTH","issues":[],
   "linkType":{"name":"Relates","sourceToTarget":"Relates to","targetToSource":"Relates to","directed":false}},
  {"id":"1-4","issues":[{"idReadable":"D-1"},{"idReadable":"D-2"}],
   "linkType":{"name":"Subtask","localizedName":"Unteraufgabe","sourceToTarget":"parent for",
               "targetToSource":"subtask of","directed":true}}
])";

// Reads the canned slots through the real fetch code. gtest's ASSERT macros need a void function,
// so a failed read is reported with EXPECT and yields an empty vector; a caller that indexes the
// result must check its size first.
std::vector<models::IssueLink> slots() {
  FakeYouTrack yt;
  yt.collection("/api/issues/A-1/links", kSlots);
  auto read = fetch_link_slots(fake_client(yt), "A-1");
  EXPECT_TRUE(read) << read.error().message();
  EXPECT_EQ(sent(yt), std::vector<std::string>{kSlotsTarget});
  return read.value_or(std::vector<models::IssueLink>{});
}

// Matching ignores case and surrounding blanks and runs in three passes: each slot's own verb,
// then either verb of its type, then the type's name or localized name. 'subtask of' needs the
// second pass because 1-4 has no direction and counts as outward, which makes 'parent for' its own
// verb. Partial matches such as 'depends' find nothing.
TEST(IssueLinksTest, ResolveLinkSlot) {
  const auto all = slots();
  ASSERT_EQ(all.size(), 4u);
  struct Case {
    const char* verb;
    const char* slot;  // nullptr: none
  } cases[] = {
      {"depends on", "1-1"},
      {" IS REQUIRED FOR ", "1-2"},  // its own verb picks the inward slot before the outward slot's type
      {"relates to", "1-3"},
      {"subtask of", "1-4"},         // the type's other verb, second pass
      {"depend", "1-1"},             // the type's name, third pass, first slot of the type
      {"UNTERAUFGABE", "1-4"},
      {"depends", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb);
    auto slot = resolve_link_slot(all, c.verb);
    if (c.slot == nullptr) {
      EXPECT_FALSE(slot) << slot->id;
    } else {
      ASSERT_TRUE(slot);
      EXPECT_EQ(slot->id, c.slot);
    }
  }
}

TEST(IssueLinksTest, LinkSlotNotFoundNamesEveryVerbOnce) {
  // The verbs come without duplicates and in byte order, so the capital R sorts before the
  // lower-case ones. The wanted name is quoted untrimmed.
  EXPECT_EQ(link_slot_not_found(slots(), " nope ").message(),
            "link type ' nope ' not found; available verbs: Relates to, depends on, is required for, parent for, "
            "subtask of");
  EXPECT_EQ(link_slot_not_found({}, "x").message(), "link type 'x' not found; available verbs: (none)");
}

TEST(IssueLinksTest, ListIssueLinksSkipsEmptySlots) {
  FakeYouTrack yt;
  yt.collection("/api/issues/A-1/links", kSlots);
  auto links = list_issue_links(fake_client(yt), "A-1");
  ASSERT_TRUE(links) << links.error().message();
  // Slot 1-3 has no issues and drops out; 1-4 has no direction and is listed as OUTWARD. The
  // type's name is shown, not its localized name.
  EXPECT_EQ(*links, (std::vector<IssueLinkSummary>{{"Depend", "OUTWARD", "depends on", {"B-1"}},
                                                   {"Depend", "INWARD", "is required for", {"C-1"}},
                                                   {"Subtask", "OUTWARD", "parent for", {"D-1", "D-2"}}}));
}

TEST(IssueLinksTest, ListLinkTypes) {
  FakeYouTrack yt;
  yt.on("GET", "/api/issueLinkTypes",
        Reply::json(R"([{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for",)"
                    R"("directed":true},{"name":"Relates","localizedName":null,"directed":false}])"));
  auto types = list_link_types(fake_client(yt));
  ASSERT_TRUE(types) << types.error().message();
  ASSERT_EQ(types->size(), 2u);
  EXPECT_EQ((*types)[0].targetToSource, "is required for");
  EXPECT_FALSE((*types)[1].sourceToTarget);
  EXPECT_EQ(sent(yt), std::vector<std::string>{
                          "GET /api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed"
                          "&$top=100&$skip=0"});
}

TEST(IssueLinksTest, CreateLinkPostsToTheResolvedSlot) {
  FakeYouTrack yt;
  yt.collection("/api/issues/A-1/links", kSlots);
  yt.on("POST", "/api/issues/{id}/links/{slot}/issues", Reply::json("{}"));
  const auto client = fake_client(yt);
  // The second round shows that the slots are read again for each call. The target goes into the
  // JSON body as typed, so 'c 9' needs no URL encoding.
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(create_link(client, "A-1", "Is Required For", "c 9"));
  const std::string post = "POST /api/issues/A-1/links/1-2/issues";
  EXPECT_EQ(sent(yt), (std::vector<std::string>{kSlotsTarget, post, kSlotsTarget, post}));
  EXPECT_EQ(yt.journal()[1].body, R"({"idReadable":"c 9"})");

  yt.clear_journal();
  auto missing = create_link(client, "A-1", "blocks", "C-9");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("link type 'blocks' not found; available verbs: Relates to"));
  EXPECT_EQ(sent(yt), std::vector<std::string>{kSlotsTarget});
}

TEST(IssueLinksTest, DeleteLink) {
  // The target is looked up first, since the path of the DELETE takes its internal id: both 2-7
  // and d-2 resolve to D-2 with id 2-7. The readable id D-2 is then searched among the slot's
  // issues. It is in 1-4 but not in 1-1, so 'depends on' ends with an error after the lookup and
  // no DELETE is sent.
  struct Case {
    const char* name;
    const char* verb;
    const char* target;
    std::vector<std::string> requests;  // after the slot read
    const char* error;
  } cases[] = {
      {"target by internal id", "parent for", "2-7",
       {"GET /api/issues/2-7?fields=id,idReadable", "DELETE /api/issues/A-1/links/1-4/issues/2-7"}, nullptr},
      {"target in another letter case", "subtask of", "d-2",
       {"GET /api/issues/d-2?fields=id,idReadable", "DELETE /api/issues/A-1/links/1-4/issues/2-7"}, nullptr},
      {"not linked through that slot", " depends on ", "d 2",
       {"GET /api/issues/d%202?fields=id,idReadable"}, "no 'depends on' link from A-1 to D-2"},
      {"unknown verb", "blocks", "D-2", {},
       "link type 'blocks' not found; available verbs: Relates to, depends on, is required for, parent for, "
       "subtask of"},
      {"unknown target", "parent for", "X-1", {"GET /api/issues/X-1?fields=id,idReadable"}, "HTTP 404 from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/issues/A-1/links", kSlots);
    // Any id but X-1 resolves to the same issue, so the fake leaves matching against the slot to
    // the code under test.
    yt.on("GET", "/api/issues/{id}", [](const RecordedRequest& r) {
      if (r.capture("id") == "X-1") return Reply::error(404);
      return Reply::json(R"({"id":"2-7","idReadable":"D-2","$type":"Issue"})");
    });
    yt.on("DELETE", "/api/issues/{id}/links/{slot}/issues/{target}", Reply::json(""));
    auto deleted = delete_link(fake_client(yt), "A-1", c.verb, c.target);
    std::vector<std::string> expected{kSlotsTarget};
    expected.insert(expected.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(sent(yt), expected);
    if (c.error == nullptr) {
      EXPECT_TRUE(deleted) << deleted.error().message();
    } else {
      ASSERT_FALSE(deleted);
      EXPECT_TRUE(deleted.error().message().starts_with(c.error)) << deleted.error().message();
    }
  }
}

}  // namespace
}  // namespace orvane::api
