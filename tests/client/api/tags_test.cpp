/*
 * Checks suggesting, planning, attaching, resolving and removing issue tags against a fake
 * YouTrack server. plan_add_issue_tag reads the visible tags and decides between an existing id
 * and a tag to be created; add_issue_tag carries that plan out, creating first when needed and
 * then attaching by id. Removal sends a DELETE and reads the issue's tags again, as an accepted
 * request doesn't prove the tag is gone. Many checks compare the full list of requests, so an
 * extra or reordered call fails them.
 */
#include "client/api/tags.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;
using models::Tag;

// "METHOD target" of every request, in order.
std::vector<std::string> sent(const FakeYouTrack& yt) {
  std::vector<std::string> out;
  for (const auto& r : yt.journal()) out.push_back(r.method + " " + r.target);
  return out;
}

std::vector<Tag> tags_named(std::vector<std::string> names) {
  std::vector<Tag> out;
  // Ids follow the position, 6-0, 6-1 and so on. They just fill the struct, since the expected
  // results hold names.
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back({fmt::format("6-{}", i), names[i]});
  return out;
}

TEST(TagsTest, NearTagNames) {
  // A name is near when it contains the query or the query contains it, ignoring case, also for
  // letters such as Ä. Order is kept, empty names and repeats are dropped, and the list stops at
  // five. For "ab": "lab" contains it, "a" is contained in it, the second "lab" is a repeat and
  // "ba" matches neither way. For "", every name matches, so a to e fill the five places.
  struct Case {
    const char* query;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  } cases[] = {
      {"ab", {"lab", "a", "xyz", "lab", "", "ba"}, {"lab", "a"}},
      {"backend", {"Backend", "front", "backend-api"}, {"Backend", "backend-api"}},
      {"", {"", "a", "b", "a", "c", "d", "e", "f"}, {"a", "b", "c", "d", "e"}},
      {"x", {"x1", "x2", "x3", "x4", "x5", "x6"}, {"x1", "x2", "x3", "x4", "x5"}},
      {"ÄRGER", {"ärger-alt", "Ärger"}, {"ärger-alt", "Ärger"}},
      {"zzz", {"a", "b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(near_tag_names(c.query, tags_named(c.names)), c.expected);
  }
}

TEST(TagsTest, PlanAddIssueTag) {
  const std::string kTags =
      R"([{"id":"6-1","name":"Backend"},{"id":"6-2","name":"backend-api"},{"id":"6-3","name":"dup"},)"
      R"({"id":"6-4","name":"dup"},{"id":"6-5","name":"ui"}])";
  // A row has either a plan or an error. Matching is exact after trimming, so "backend" doesn't
  // take "Backend" but offers it as a suggestion. The create flag matters just when no tag
  // matches: "ui" still uses 6-5, and "dup" stays ambiguous. A tag to be created has an empty id
  // and true as its last value.
  struct Case {
    const char* name;
    bool create;
    std::optional<AddTagPlan> plan;
    const char* error;
  } cases[] = {
      {"  ui ", false, AddTagPlan{"A 1/x", "ui", "6-5", false}, nullptr},
      {"ui", true, AddTagPlan{"A 1/x", "ui", "6-5", false}, nullptr},
      {" fresh ", true, AddTagPlan{"A 1/x", "fresh", "", true}, nullptr},
      {"backend", false, std::nullopt,
       "no tag named 'backend' exists (did you mean: Backend, backend-api); pass --create (CLI) or `create: true` "
       "(MCP) to create it"},
      {"zzz", false, std::nullopt,
       "no tag named 'zzz' exists; pass --create (CLI) or `create: true` (MCP) to create it"},
      {"dup", true, std::nullopt,
       "tag 'dup' is ambiguous: 2 visible tags share that name (6-3, 6-4); this command will not guess which one to "
       "attach"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/tags", kTags);
    auto plan = plan_add_issue_tag(fake_client(yt), "A 1/x", c.name, c.create);
    // One list read is the whole traffic, even when the plan says create: planning itself makes no
    // tag.
    EXPECT_EQ(sent(yt), std::vector<std::string>{"GET /api/tags?fields=id,name&$top=100&$skip=0"});
    if (c.plan) {
      ASSERT_TRUE(plan) << plan.error().message();
      EXPECT_EQ(*plan, *c.plan);
    } else {
      ASSERT_FALSE(plan);
      // The error must be of the invalid-input kind, not a failed request.
      ASSERT_NE(plan.error().as_invalid(), nullptr);
      EXPECT_EQ(plan.error().message(), c.error);
    }
  }
}

TEST(TagsTest, BlankNamesFailBeforeAnyRequest) {
  FakeYouTrack yt;
  const auto client = fake_client(yt);
  // Passing create as true shows that the flag does not let a blank name through.
  auto plan = plan_add_issue_tag(client, "A-1", " \t ", true);
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().message(), "tag name is required");
  auto created = create_tag(client, "   ");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "tag name is required");
  EXPECT_TRUE(yt.journal().empty());
}

TEST(TagsTest, PlanTextsShowRawIdsWhileRequestsEncodeThem) {
  // The tag does not exist yet, so the plan has no id to show and its body previews an empty one.
  // The real id is known once the create request has been answered.
  const AddTagPlan plan{"A 1/x", "new", "", true};
  EXPECT_EQ(plan.endpoint(), "POST /api/issues/A 1/x/tags");
  EXPECT_EQ(plan.body().dump(), R"({"id":""})");
  EXPECT_EQ(attach_tag_body("6-9").dump(), R"({"id":"6-9"})");
  EXPECT_EQ(remove_tag_endpoint("A 1/x", "6 9"), "DELETE /api/issues/A 1/x/tags/6 9");

  FakeYouTrack yt;
  yt.collection("/api/tags", "[]");
  // Registered under the encoded form of "A 1/x", which is the path the request must use.
  yt.collection("/api/issues/A%201%2Fx/tags", "[]");
  auto tag = add_issue_tag(fake_client(yt), plan);
  ASSERT_TRUE(tag) << tag.error().message();
  const auto journal = yt.journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0].method + " " + journal[0].target, "POST /api/tags?fields=id,name");
  EXPECT_EQ(journal[0].body, R"({"name":"new"})");
  // The fake picks the id of the new tag, so it is read back from the collection instead of being
  // written into the test.
  const std::string new_id = nlohmann::json::parse(yt.items("/api/tags"))[0]["id"];
  EXPECT_EQ(journal[1].method + " " + journal[1].target, "POST /api/issues/A%201%2Fx/tags?fields=id,name");
  // Ties the two requests together: the id from the create reply must be the one that is attached.
  EXPECT_EQ(journal[1].body, fmt::format(R"({{"id":"{}"}})", new_id));
  EXPECT_EQ(tag->id, new_id);
}

TEST(TagsTest, AddIssueTagAttachesAnExistingTagOnly) {
  FakeYouTrack yt;
  // There is no route for /api/tags, as a plan with a known id needs neither a lookup nor a
  // create. The extra $type key in the reply must not disturb decoding.
  yt.on("POST", "/api/issues/{id}/tags", Reply::json(R"({"id":"6-5","name":"ui","$type":"Tag"})"));
  auto tag = add_issue_tag(fake_client(yt), AddTagPlan{"A-1", "ui", "6-5", false});
  ASSERT_TRUE(tag) << tag.error().message();
  EXPECT_EQ(*tag, (Tag{"6-5", "ui"}));
  EXPECT_EQ(sent(yt), std::vector<std::string>{"POST /api/issues/A-1/tags?fields=id,name"});
  EXPECT_EQ(yt.journal()[0].body, R"({"id":"6-5"})");
}

TEST(TagsTest, AFailedCreateSendsNoAttach) {
  FakeYouTrack yt;
  yt.on("POST", "/api/tags", Reply::error(403));
  // Attaching needs the id from the create reply, so a refused create has to end the call. The
  // client error is handed on with its status, and the journal shows the single POST.
  auto tag = add_issue_tag(fake_client(yt), AddTagPlan{"A-1", "new", "", true});
  ASSERT_FALSE(tag);
  ASSERT_NE(tag.error().as_client(), nullptr);
  EXPECT_TRUE(tag.error().as_client()->is_status(403));
  EXPECT_EQ(sent(yt), std::vector<std::string>{"POST /api/tags?fields=id,name"});
}

TEST(TagsTest, ResolveIssueTag) {
  // An id match wins over a name match: in the first row "6-2" is the name of one tag and the id
  // of another, and the latter is chosen. Names match with case, so "UI" misses "ui" and the
  // message lists what is attached. A shared name is refused, with both ids given so that the
  // caller can pass one.
  struct Case {
    const char* issue_tags;
    const char* text;
    std::optional<Tag> tag;
    const char* error;
  } cases[] = {
      {R"([{"id":"6-1","name":"6-2"},{"id":"6-2","name":"x"}])", "6-2", Tag{"6-2", "x"}, nullptr},
      {R"([{"id":"6-1","name":"ui"},{"id":"6-2","name":"x"}])", "x", Tag{"6-2", "x"}, nullptr},
      {R"([{"id":"6-1","name":"ui"},{"id":"6-2","name":"ui"}])", "ui", std::nullopt,
       "tag 'ui' is ambiguous on A-1: 2 attached tags share that name (6-1, 6-2); pass the tag id instead"},
      {R"([{"id":"6-1","name":"ui"},{"id":"6-2","name":"x"}])", "UI", std::nullopt,
       "A-1 has no tag 'UI'; attached tags: ui, x"},
      {"[]", "ui", std::nullopt, "A-1 has no tag 'ui'; attached tags: (none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeYouTrack yt;
    yt.collection("/api/issues/A-1/tags", c.issue_tags);
    auto tag = resolve_issue_tag(fake_client(yt), "A-1", c.text);
    EXPECT_EQ(sent(yt), std::vector<std::string>{"GET /api/issues/A-1/tags?fields=id,name&$top=100&$skip=0"});
    if (c.tag) {
      ASSERT_TRUE(tag) << tag.error().message();
      EXPECT_EQ(*tag, *c.tag);
    } else {
      ASSERT_FALSE(tag);
      EXPECT_EQ(tag.error().message(), c.error);
    }
  }
}

TEST(TagsTest, RemoveIssueTagReadsBack) {
  // The same call runs against a server that applies the delete and one that accepts it without
  // effect. The requests are identical, so the read-back alone tells the two apart.
  for (bool applied : {true, false}) {
    SCOPED_TRACE(applied);
    FakeYouTrack yt;
    yt.collection("/api/issues/A%201/tags", R"([{"id":"6 1","name":"ui"},{"id":"6-2","name":"x"}])");
    // The second argument switches ignoring on, hence the negation: applied == false keeps the tag
    // in place.
    yt.ignore_writes("/api/issues/A%201/tags", !applied);
    auto removed = remove_issue_tag(fake_client(yt), "A 1", "6 1");
    EXPECT_EQ(sent(yt), (std::vector<std::string>{"DELETE /api/issues/A%201/tags/6%201",
                                                  "GET /api/issues/A%201/tags?fields=id,name&$top=100&$skip=0"}));
    if (applied) {
      EXPECT_TRUE(removed) << removed.error().message();
    } else {
      ASSERT_FALSE(removed);
      // The message shows the raw ids, "6 1" and "A 1", although the requests above carry them
      // encoded.
      EXPECT_EQ(removed.error().message(),
                "tag '6 1' was not removed from A 1; the API accepted the request but the tag is still attached");
    }
  }
}

TEST(TagsTest, RemoveIssueTagFailures) {
  {
    SCOPED_TRACE("rejected delete: no read-back");
    FakeYouTrack yt;
    // A 404 counts as a failure, not as a tag already removed, and nothing is read afterwards.
    yt.on("DELETE", "/api/issues/{id}/tags/{tag}", Reply::error(404));
    auto removed = remove_issue_tag(fake_client(yt), "A-1", "6-1");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().as_client()->is_status(404));
    EXPECT_EQ(sent(yt), std::vector<std::string>{"DELETE /api/issues/A-1/tags/6-1"});
  }
  {
    SCOPED_TRACE("failed read-back");
    FakeYouTrack yt;
    // An empty reply body is enough for the DELETE: the call goes on to the read-back, as the 400
    // reported below can come from the GET alone. The removal is then unconfirmed, so the call
    // fails.
    yt.on("DELETE", "/api/issues/{id}/tags/{tag}", Reply::json(""));
    yt.on("GET", "/api/issues/{id}/tags", Reply::error(400));
    auto removed = remove_issue_tag(fake_client(yt), "A-1", "6-1");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().as_client()->is_status(400));
  }
}

}  // namespace
}  // namespace orvane::api
