/*
 * Checks how an issue and its history are read over HTTP, using a fake YouTrack server that serves
 * canned JSON and records requests. The tests register replies, build a client on the server, call
 * one read function, then compare the decoded result and the journal of requests. A failed read of
 * the issue itself is an error, while failures in comments, work items, sprints or links become
 * warnings beside a usable result. Activity reads have no such fallback: one bad page fails the
 * call.
 */
#include "client/api/issue_inspect.h"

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

// Carries no sprints key, so the issue decoded from it has an empty sprints list whatever the
// separate sprints endpoint serves.
constexpr const char* kIssue =
    R"({"idReadable":"ABC-1","summary":"Fix it","description":"d","tags":[{"id":"t1","name":"ui"}],)"
    R"("customFields":[{"name":"State","value":{"name":"Open"}}]})";

// An issue with every secondary collection filled.
void serve_full_issue(FakeYouTrack& yt) {
  yt.on("GET", "/api/issues/ABC-1", Reply::json(kIssue));
  yt.collection("/api/issues/ABC-1/comments",
                R"([{"id":"c1","created":5,"text":"hello","author":{"login":"ann","fullName":"Ann"}}])");
  yt.collection("/api/issues/ABC-1/timeTracking/workItems",
                R"([{"id":"w1","date":7,"duration":{"minutes":30,"presentation":"30m"},"text":"t"}])");
  yt.collection("/api/issues/ABC-1/sprints", R"([{"id":"s1","name":"Sprint 1","isCurrent":true}])");
  // The three entries take different paths: l1 has no direction and must get a default, l2 has a
  // string where linkType should be an object and must be dropped, and l3 is a well-formed inward
  // link that shows reading goes on after the bad one.
  yt.collection("/api/issues/ABC-1/links", R"([
    {"id":"l1","linkType":{"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for"},
     "issues":[{"idReadable":"ABC-2","summary":"other"}]},
    {"id":"l2","direction":"OUTWARD","linkType":"not an object","issues":[]},
    {"id":"l3","direction":"INWARD","linkType":{"name":"Depend","sourceToTarget":"depends on",
     "targetToSource":"is required for"},"issues":[]}
  ])");
}

TEST(IssueInspectTest, GathersEveryPartAndSkipsAMalformedLink) {
  FakeYouTrack yt;
  serve_full_issue(yt);
  auto got = inspect_issue(fake_client(yt), "ABC-1");
  ASSERT_TRUE(got) << got.error().message();

  EXPECT_EQ(got->issue.idReadable, "ABC-1");
  ASSERT_EQ(got->issue.tags.size(), 1u);
  EXPECT_TRUE(got->issue.sprints.empty());
  ASSERT_EQ(got->comments.size(), 1u);
  EXPECT_EQ(got->comments[0].text, "hello");
  ASSERT_EQ(got->workItems.size(), 1u);
  EXPECT_EQ(got->workItems[0].duration.minutes, 30);
  ASSERT_EQ(got->sprints.size(), 1u);
  EXPECT_EQ(got->sprints[0].name, "Sprint 1");

  ASSERT_EQ(got->links.size(), 2u);
  EXPECT_EQ(got->links[0].direction, "OUTWARD");  // filled in when absent
  // The verb follows the direction: OUTWARD takes sourceToTarget, INWARD takes targetToSource of
  // the same link type.
  EXPECT_EQ(got->links[0].verb, "depends on");
  EXPECT_EQ(got->links[1].direction, "INWARD");
  EXPECT_EQ(got->links[1].verb, "is required for");
  ASSERT_EQ(got->warnings.size(), 1u);
  // The warning counts entries from zero in the served array, so entry 1 is l2.
  EXPECT_TRUE(got->warnings[0].starts_with("links: skipped entry 1: ")) << got->warnings[0];

  std::vector<std::string> targets;
  for (const auto& r : yt.journal()) targets.push_back(r.target);
  // Comparing the whole list fixes the order of the five requests as well as their projections.
  // Each list fits in one page of 100, so $skip stays at 0 and no second page is asked for.
  const std::vector<std::string> expected = {
      "/api/issues/ABC-1?fields=idReadable,summary,description,tags(id,name),"
      "customFields(name,value(login,fullName,presentation,name,minutes))",
      "/api/issues/ABC-1/comments?fields=id,created,updated,text,author(login,fullName)&$top=100&$skip=0",
      "/api/issues/ABC-1/timeTracking/workItems?fields=date,duration(minutes,presentation),author(login,fullName),"
      "text&$top=100&$skip=0",
      "/api/issues/ABC-1/sprints?fields=id,name,isCurrent,start,finish,archived&$top=100&$skip=0",
      "/api/issues/ABC-1/links?fields=direction,linkType(name,localizedName,sourceToTarget,targetToSource,directed),"
      "issues(idReadable,summary,resolved)&$top=100&$skip=0",
  };
  EXPECT_EQ(targets, expected);
}

TEST(IssueInspectTest, FailedSecondaryReadsBecomeWarningsInOrder) {
  FakeYouTrack yt;
  yt.on("GET", "/api/issues/ABC-1", Reply::json(kIssue));
  yt.on("GET", "/api/issues/ABC-1/comments", Reply::text(403, "no comments for you"));
  yt.on("GET", "/api/issues/ABC-1/timeTracking/workItems", Reply::text(404, "gone"));
  // This reply has status 200 but a body that does not parse, so its warning speaks of decoding
  // instead of an HTTP status. The links read after it still runs and adds its own warning.
  yt.on("GET", "/api/issues/ABC-1/sprints", Reply::text(200, "not json", "application/json"));
  yt.on("GET", "/api/issues/ABC-1/links", Reply::text(403, "hidden"));
  auto got = inspect_issue(fake_client(yt), "ABC-1");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->comments.empty());
  EXPECT_TRUE(got->links.empty());

  const std::string base = yt.base_url() + "/api/issues/ABC-1";
  ASSERT_EQ(got->warnings.size(), 4u);
  EXPECT_EQ(got->warnings[0], fmt::format("comments: HTTP 403 from {}/comments?fields=id,created,updated,text,"
                                          "author(login,fullName)&$top=100&$skip=0: no comments for you",
                                          base));
  EXPECT_TRUE(got->warnings[1].starts_with("work items: HTTP 404 from " + base + "/timeTracking/workItems"));
  EXPECT_TRUE(got->warnings[2].starts_with("sprints: decode response from " + base + "/sprints"));
  EXPECT_TRUE(got->warnings[3].starts_with("links: HTTP 403 from " + base + "/links")) << got->warnings[3];
}

TEST(IssueInspectTest, FailedIssueReadEndsTheInspection) {
  // With no route registered the fake answers 404. The id holds a space and a slash, which must be
  // percent-encoded, or the slash would split the path into another segment.
  FakeYouTrack yt;
  auto got = inspect_issue(fake_client(yt), "A B/1");
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("HTTP 404 from ")) << got.error().message();
  // A single request shows that the secondary reads are not tried once the issue read has failed.
  ASSERT_EQ(yt.journal().size(), 1u);
  EXPECT_TRUE(yt.journal()[0].target.starts_with("/api/issues/A%20B%2F1?fields=")) << yt.journal()[0].target;
}

// 250 history entries with ids a0..a249.
void serve_activities(FakeYouTrack& yt) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int i = 0; i < 250; ++i) items.push_back({{"id", fmt::format("a{}", i)}, {"timestamp", i}});
  yt.collection("/api/issues/ABC-1/activities", items.dump());
}

TEST(IssueActivitiesTest, BuildsTheQueryFromCategoriesAndWindow) {
  const std::string prefix =
      "/api/issues/ABC-1/activities?fields=id,timestamp,author(login,fullName),category(id),"
      "field(name,customField(name)),added(name,id,localizedName,shortName,text),"
      "removed(name,id,localizedName,shortName,text)";
  struct Case {
    const char* name;
    std::vector<std::string> categories;
    // Unset bounds leave their parameter out of the query; -3 shows that a negative bound is
    // passed on unchanged.
    std::optional<std::int64_t> start, end;
    std::string query;  // between the projection and the paging suffix
  } cases[] = {
      {"nothing", {}, {}, {}, ""},
      {"categories and window", {"A", "B"}, 5, 9, "&categories=A%2CB&start=5&end=9"},
      {"end only", {"CustomFieldCategory"}, {}, -3, "&categories=CustomFieldCategory&end=-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/issues/ABC-1/activities", "[]");
    // The limit of 10 does not shrink the page: the request still asks for $top=100.
    auto got = list_issue_activities(fake_client(yt), "ABC-1", c.categories, c.start, c.end, 10);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(yt.journal().size(), 1u);
    EXPECT_EQ(yt.journal()[0].target, prefix + c.query + "&$top=100&$skip=0");
  }
}

TEST(IssueActivitiesTest, PagesOnlyUntilTheLimitIsReached) {
  // With 250 entries and pages of 100, a limit of 150 needs two pages and cuts the 200 entries
  // read to 150. A limit of 500 reads 100, 100 and 50, and the short third page ends the paging. A
  // limit of 100 stops after one full page, and 0 still costs one request though nothing is
  // returned.
  struct Case {
    std::size_t limit;
    std::size_t pages;
    std::size_t returned;
  } cases[] = {{150, 2, 150}, {50, 1, 50}, {0, 1, 0}, {100, 1, 100}, {500, 3, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    FakeYouTrack yt;
    serve_activities(yt);
    auto got = list_issue_activities(fake_client(yt), "ABC-1", {}, {}, {}, c.limit);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(yt.journal().size(), c.pages);
    ASSERT_EQ(got->size(), c.returned);
    // back() on an empty vector is undefined, and returned - 1 would wrap around for an unsigned
    // zero.
    if (c.returned > 0) {
      EXPECT_EQ(got->back().id, fmt::format("a{}", c.returned - 1));
    }
  }
}

TEST(IssueActivitiesTest, AFailingSecondPageFailsTheRead) {
  FakeYouTrack yt;
  nlohmann::ordered_json full = nlohmann::ordered_json::array();
  for (int i = 0; i < 100; ++i) full.push_back({{"id", fmt::format("a{}", i)}});
  // The scripted replies are used in turn. The first page is full but below the limit of 150, so a
  // second request follows; the 100 entries already read are not returned when it fails.
  yt.script("GET", "/api/issues/ABC-1/activities", {Reply::json(full.dump()), Reply::text(403, "denied")});
  auto got = list_issue_activities(fake_client(yt), "ABC-1", {}, {}, {}, 150);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message().starts_with("HTTP 403 from ")) << got.error().message();
  EXPECT_EQ(yt.journal().size(), 2u);
}

TEST(IssueCustomFieldsTest, ReadsTheFieldsOrNoneWhenAbsent) {
  FakeYouTrack yt;
  yt.on("GET", "/api/issues/ABC-1",
        Reply::json(R"({"customFields":[{"name":"Estimation","value":{"$type":"PeriodValue","minutes":90}},)"
                    R"({"name":"Due","value":null}]})"));
  yt.on("GET", "/api/issues/ABC-2", Reply::json(R"({"idReadable":"ABC-2"})"));
  const auto client = fake_client(yt);

  auto fields = list_issue_custom_fields(client, "ABC-1");
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].name, "Estimation");
  // The raw JSON value is kept, so its shape depends on the field; a null value still yields an
  // entry instead of dropping the field.
  EXPECT_EQ((*fields)[0].value.get()["minutes"], 90);
  EXPECT_TRUE((*fields)[1].value.is_null());
  EXPECT_EQ(yt.journal()[0].target,
            "/api/issues/ABC-1?fields=customFields(name,value($type,name,presentation,fullName,login,minutes,text))");

  // A reply without a customFields key counts as an empty list, not as a decoding error.
  auto none = list_issue_custom_fields(client, "ABC-2");
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace orvane::api
