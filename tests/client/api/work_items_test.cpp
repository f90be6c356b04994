/*
 * Checks adding, listing and deleting work items, and the search for assigned issues without work
 * in a time window, against a fake YouTrack. The first tests compare validation errors, encoded
 * targets and bodies. The `check_work` tests share one set of issues from `serve_assigned` and ask
 * about different windows, so a change to that data affects both. WarnLog must be alive during the
 * call whose warnings are examined.
 */
#include "client/api/work_items.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// With 0 minutes and no text the minutes error wins, which fixes the order of the checks. The
// empty journal shows that both run before any request.
TEST(AddWorkItemTest, ChecksMinutesThenDescriptionBeforeAnyRequest) {
  struct Case {
    std::uint32_t minutes;
    const char* text;
    const char* error;
  } cases[] = {
      {0, "", "minutes must be positive"},
      {0, "did it", "minutes must be positive"},
      {5, "", "description is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeYouTrack yt;
    auto got = add_work_item(fake_client(yt), "ABC-1", c.minutes, c.text);
    ASSERT_FALSE(got);
    ASSERT_TRUE(got.error().as_invalid());
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_TRUE(yt.journal().empty());
  }
}

// The slash in "A B/1" must become %2F, or the id would split into two path segments and miss the
// `{id}` route.
TEST(WorkItemsTest, AddListAndDeleteUseTheEncodedPaths) {
  FakeYouTrack yt;
  yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::json(R"({"id":"w9"})"));
  // An empty reply body counts as a successful delete.
  yt.on("DELETE", "/api/issues/{id}/timeTracking/workItems/{item}", Reply::json(""));
  yt.collection("/api/issues/ABC-1/timeTracking/workItems",
                R"([{"id":"w1","date":1000,"duration":{"minutes":90,"presentation":"1h 30m"},)"
                R"("author":{"login":"ann","fullName":"Ann"},"text":"review"}])");
  const auto client = fake_client(yt);

  ASSERT_TRUE(add_work_item(client, "A B/1", 90, "  "));  // blanks are a description
  auto items = list_work_items_full(client, "ABC-1");
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].id, "w1");
  EXPECT_EQ((*items)[0].duration.presentation, "1h 30m");
  ASSERT_TRUE(delete_work_item(client, "A B/1", "8-1/2"));

  auto journal = yt.journal();
  // The indices below rely on one request per call. The list needs no second page because one item
  // is fewer than the page size of 100.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0].target, "/api/issues/A%20B%2F1/timeTracking/workItems?fields=date,duration(minutes),author(login),text");
  // Minutes are sent as a plain "90m", not as "1h 30m", and the blank text goes out untrimmed.
  EXPECT_EQ(journal[0].body, R"({"duration":{"presentation":"90m"},"text":"  "})");
  EXPECT_EQ(journal[1].target,
            "/api/issues/ABC-1/timeTracking/workItems?fields=id,date,duration(minutes,presentation),"
            "author(login,fullName),text&$top=100&$skip=0");
  EXPECT_EQ(journal[2].method, "DELETE");
  EXPECT_EQ(journal[2].target, "/api/issues/A%20B%2F1/timeTracking/workItems/8-1%2F2");
}

// The warnings of the API target while it lives.
class WarnLog {
 public:
  // Each line parses by itself because the logger below writes JSON.
  std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& line : sink_->lines()) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
  }

 private:
  // Must stay declared before `logger_`, whose initializer uses it; members are initialized in the
  // order of declaration.
  std::shared_ptr<log::MemorySink> sink_ = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger_{*log::Filter::parse("orvane_client::api=warn"), log::Format::Json, sink_};
};

// Milliseconds: the window is 86,400,000 long, exactly one day, and ends at 87,400,000.
constexpr std::int64_t kStart = 1'000'000;
constexpr std::int64_t kEnd = kStart + 86'400'000;

// Issues assigned to me, each with its own work items.
void serve_assigned(FakeYouTrack& yt) {
  yt.collection("/api/issues", R"([
    {"idReadable":"A-1","summary":"At the start","updated":1},
    {"idReadable":"A-2","summary":"At the end"},
    {"idReadable":"A-3"},
    {"idReadable":"A-4","summary":"Hidden"},
    {"idReadable":"A-5","summary":"Busy"},
    {"idReadable":"A-6","summary":"Undated"}
  ])");
  // An item exactly at the start counts as work, so A-1 is not reported.
  yt.collection("/api/issues/A-1/timeTracking/workItems", fmt::format(R"([{{"id":"1","date":{}}}])", kStart));
  // One item lies a millisecond before the start and one exactly at the end. Both are outside, so
  // the window includes its start but not its end.
  yt.collection("/api/issues/A-2/timeTracking/workItems",
                fmt::format(R"([{{"id":"1","date":{}}},{{"id":"2","date":{}}}])", kStart - 1, kEnd));
  yt.collection("/api/issues/A-3/timeTracking/workItems", "[]");
  yt.on("GET", "/api/issues/A-4/timeTracking/workItems", Reply::text(403, "denied"));
  // Only item 120 of 150 lies in the window, the others being dated 0. With pages of 100 it
  // arrives on the second, so reading just the first would wrongly report A-5.
  nlohmann::ordered_json many = nlohmann::ordered_json::array();
  for (int i = 0; i < 150; ++i) many.push_back({{"id", std::to_string(i)}, {"date", i == 120 ? kStart + 5 : 0}});
  yt.collection("/api/issues/A-5/timeTracking/workItems", many.dump());
  yt.collection("/api/issues/A-6/timeTracking/workItems", R"([{"id":"1"}])");
}

// A-1 and A-5 have work in the window. A-4 cannot be read, so it is left out with a warning
// instead of being reported or failing the call. A-3 has no summary and still gets its ": ".
TEST(CheckWorkTest, ListsAssignedIssuesWithoutWorkInTheWindow) {
  FakeYouTrack yt;
  serve_assigned(yt);
  WarnLog log;
  auto missing = check_work(fake_client(yt), kStart, kEnd);
  ASSERT_TRUE(missing) << missing.error().message();
  EXPECT_EQ(*missing, (std::vector<std::string>{"A-2: At the end", "A-3: ", "A-6: Undated"}));

  EXPECT_EQ(yt.requests("GET", "/api/issues")[0].target,
            "/api/issues?fields=idReadable,summary,updated&query=for:me&$top=100&$skip=0");
  EXPECT_EQ(yt.requests("GET", "/api/issues/A-1/timeTracking/workItems")[0].target,
            "/api/issues/A-1/timeTracking/workItems?fields=date&$top=100&$skip=0");
  // 150 items take two requests, 100 and then 50.
  EXPECT_EQ(yt.requests("GET", "/api/issues/A-5/timeTracking/workItems").size(), 2u);

  auto events = log.events();
  // Only the refused A-4 may warn; missing summaries and dates pass silently.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["fields"]["message"], "could not fetch work items for issue; skipping") << events[0].dump();
  EXPECT_EQ(events[0]["fields"]["issue"], "A-4");
  EXPECT_TRUE(events[0]["fields"]["error"].get<std::string>().starts_with("HTTP 403 from "));
}

TEST(CheckWorkTest, AnUndatedItemCountsAsTheEpoch) {
  FakeYouTrack yt;
  serve_assigned(yt);
  // This window surrounds 0, so A-5 and A-6 count as worked on. A-1 drops out because its item at
  // 1,000,000 is now far outside.
  auto missing = check_work(fake_client(yt), -5, 5);
  ASSERT_TRUE(missing) << missing.error().message();
  // A-5's undated-at-0 items and A-6's item without a date fall in the window.
  EXPECT_EQ(*missing, (std::vector<std::string>{"A-1: At the start", "A-2: At the end", "A-3: "}));
}

TEST(CheckWorkTest, NoAssignedIssuesOrAFailedIssueList) {
  FakeYouTrack yt;
  yt.collection("/api/issues", "[]");
  auto none = check_work(fake_client(yt), kStart, kEnd);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());

  // Takes the place of the empty collection registered above for the same path. A failed issue
  // list fails the whole call, while a failure on one issue's items only skips that issue.
  yt.on("GET", "/api/issues", Reply::text(401, "who are you"));
  auto failed = check_work(fake_client(yt), kStart, kEnd);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().ends_with(": who are you")) << failed.error().message();
}

}  // namespace
}  // namespace orvane::api
