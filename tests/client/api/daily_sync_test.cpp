/*
 * Checks daily_sync, which can log work, add a comment and set the state of one issue in a single
 * call. The steps run in that order, and empty text or zero minutes leaves a step out. Inputs are
 * checked before the first request, but later failures are not rolled back. The error therefore
 * carries the list of finished steps, so a caller can tell what already reached the server.
 */
#include "client/api/daily_sync.h"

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
using Steps = std::vector<std::string>;

// Accepts work items, comments and field writes for any issue.
struct SyncWorld {
  FakeYouTrack yt;
  client::Client client = fake_client(yt);

  SyncWorld() {
    // An empty object is enough of an answer for each step to count as done; daily_sync needs no
    // field from the replies.
    yt.on("POST", "/api/issues/{id}/timeTracking/workItems", Reply::json("{}"));
    yt.on("POST", "/api/issues/{id}/comments", Reply::json("{}"));
    yt.on("POST", "/api/issues/{id}", Reply::json("{}"));
  }
  // "path body" of every request.
  Steps sent() const {
    // Uses the path, which lacks the query string, so the expected lines below can leave out the
    // fields parameter.
    Steps out;
    for (const auto& r : yt.journal()) out.push_back(r.path + " " + r.body);
    return out;
  }
};

TEST(DailySyncTest, RunsTheAskedStepsInOrder) {
  struct Case {
    const char* name;
    std::uint32_t minutes;
    const char* work;
    const char* comment;
    const char* state;
    Steps completed;
    Steps sent;
  } cases[] = {
      {"minutes take the comment as their text",
       30,
       "",
       "did it",
       "",
       {"logged 30 minutes", "added comment"},
       {R"(/api/issues/P-1/timeTracking/workItems {"duration":{"presentation":"30m"},"text":"did it"})",
        R"(/api/issues/P-1/comments {"text":"did it"})"}},
      {"all three",
       45,
       "coding",
       "note",
       "Fixed",
       {"logged 45 minutes", "added comment", "set state to Fixed"},
       {R"(/api/issues/P-1/timeTracking/workItems {"duration":{"presentation":"45m"},"text":"coding"})",
        R"(/api/issues/P-1/comments {"text":"note"})",
        R"(/api/issues/P-1 {"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"Fixed"}}]})"}},
      {"a work text without minutes is ignored",
       0,
       "coding",
       "",
       "Open",
       {"set state to Open"},
       {R"(/api/issues/P-1 {"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"Open"}}]})"}},
  };
  // In the first case the work text is empty, so the comment "did it" serves as the text of the 30
  // minutes and is also posted as a comment. In the last case the minutes are 0, so "coding" is
  // dropped and the state write is the one request.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SyncWorld w;
    auto done = daily_sync(w.client, "P-1", c.minutes, c.work, c.comment, c.state);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(*done, c.completed);
    EXPECT_EQ(w.sent(), c.sent);
  }
}

TEST(DailySyncTest, RefusesBeforeAnyRequest) {
  struct Case {
    std::uint32_t minutes;
    const char* work;
    const char* comment;
    const char* state;
    const char* error;
  } cases[] = {
      {0, "coding", "", "", "nothing to do: provide --minutes, --comment, or --state"},
      {15, "", "", "Fixed", "work log requires --work or --comment when --minutes is set"},
  };
  // A work text alone does not count as something to do. In the second case the state could be set
  // on its own, but minutes without a text refuse the whole call, so the state is not sent either.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SyncWorld w;
    auto done = daily_sync(w.client, "P-1", c.minutes, c.work, c.comment, c.state);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), c.error);
    EXPECT_TRUE(done.error().completed.empty());
    EXPECT_TRUE(w.yt.journal().empty());
  }
}

TEST(DailySyncTest, AFailedStepKeepsWhatWasDone) {
  SyncWorld w;
  w.yt.on("POST", "/api/issues/{id}/comments", Reply::text(500, "down"));
  // With no work text the 20 minutes are logged under "note". That succeeds, and the comment after
  // it meets the 500.
  auto done = daily_sync(w.client, "P-1", 20, "", "note", "Fixed");
  ASSERT_FALSE(done);
  // The work item stays on the server, so repeating the same call would log the 20 minutes again.
  // This list is what tells a caller to leave them out.
  EXPECT_EQ(done.error().completed, Steps{"logged 20 minutes"});
  EXPECT_EQ(done.error().message(),
            fmt::format("HTTP 500 from {}/api/issues/P-1/comments?fields=id,text: down", w.yt.base_url()));
  // The sync error wraps the ordinary API error beside the finished steps, so its kind can still
  // be examined.
  ASSERT_NE(done.error().error.as_client(), nullptr);
  EXPECT_EQ(w.yt.journal().size(), 2u);  // the state is not attempted
}

}  // namespace
}  // namespace orvane::api
