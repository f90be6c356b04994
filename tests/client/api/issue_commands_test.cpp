/*
 * Checks the calls that send YouTrack command text for a list of issues. apply_command posts the
 * text to be carried out, assist_command posts the same body shape to the assist endpoint for a
 * preview, and set_issues_sprint builds a board command from two names and applies it. The last
 * two refuse an empty issue list before sending, whereas apply_command sends it as it is. The
 * bodies are compared as exact text, so key order and issue order are fixed as well.
 */
#include "client/api/issue_commands.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// The query keeps its leading blank, so trimming is left to the caller. An empty id list still
// sends one request, with an empty array.
TEST(ApplyCommandTest, SendsTheCommandAndTheIssuesInOrder) {
  struct Case {
    std::vector<std::string> ids;
    const char* body;
  } cases[] = {
      {{"ABC-1", "ABC-2"}, R"({"query":" State Fixed","issues":[{"idReadable":"ABC-1"},{"idReadable":"ABC-2"}]})"},
      {{}, R"({"query":" State Fixed","issues":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    FakeYouTrack yt;
    yt.on("POST", "/api/commands", Reply::json("{}"));
    ASSERT_TRUE(apply_command(fake_client(yt), " State Fixed", c.ids));
    auto posts = yt.requests("POST", "/api/commands");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/api/commands");
    EXPECT_EQ(posts[0].body, c.body);
  }

  FakeYouTrack yt;
  yt.on("POST", "/api/commands", Reply::text(400, "unknown command"));
  // The single-issue form produces the same body as a list of one id.
  auto failed = apply_command_one(fake_client(yt), "tag x", "ABC-3");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().message().ends_with(": unknown command")) << failed.error().message();
  EXPECT_EQ(yt.journal()[0].body, R"({"query":"tag x","issues":[{"idReadable":"ABC-3"}]})");
}

TEST(AssistCommandTest, PreviewsWithoutApplying) {
  FakeYouTrack yt;
  // Descriptions arrive as HTML, including a tag with an attribute, and the flags differ between
  // the two commands, so mixed-up rows would show below.
  yt.on("POST", "/api/commands/assist",
        Reply::json(R"({"commands":[{"description":"Set <b>State</b> to <i>Fixed</i>","error":false,"delete":false},)"
                    R"({"description":"Unknown <span class=\"x\">foo</span>","error":true,"delete":true}],)"
                    R"("comment":null})"));
  const auto client = fake_client(yt);

  auto empty = assist_command(client, "State Fixed", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "at least one issue id is required");
  EXPECT_TRUE(yt.journal().empty());

  auto assist = assist_command(client, "State Fixed foo", {"ABC-1"});
  ASSERT_TRUE(assist) << assist.error().message();
  // One failing command is enough: the first has no error, the second does.
  EXPECT_TRUE(assist->has_errors());
  ASSERT_EQ(yt.journal().size(), 1u);
  EXPECT_EQ(yt.journal()[0].target, "/api/commands/assist?fields=commands(description,error,delete),comment");
  EXPECT_EQ(yt.journal()[0].body, R"({"query":"State Fixed foo","issues":[{"idReadable":"ABC-1"}]})");

  auto rows = collect_command_descriptions(*assist);
  ASSERT_EQ(rows.size(), 2u);
  // Tags are removed and the text between them kept, so "<i>Fixed</i>" becomes "Fixed". Both flags
  // pass through unchanged.
  EXPECT_EQ(rows[0].dump(), R"({"description":"Set State to Fixed","error":false,"delete":false})");
  EXPECT_EQ(rows[1].dump(), R"({"description":"Unknown foo","error":true,"delete":true})");
}

TEST(SetIssuesSprintTest, ChecksInputsInOrderThenAppliesTheBoardCommand) {
  struct Case {
    const char* board;
    const char* sprint;
    std::vector<std::string> ids;
    const char* error;
  } cases[] = {
      {" ", "", {}, "board name is required"},
      {"Team Board", " ", {}, "sprint name is required"},
      {"Team Board", "Sprint 7", {}, "at least one issue id is required"},
  };
  // Each case is also invalid in the checks that come after its own, so the expected message
  // proves the order: board, then sprint, then issue ids. A blank name counts as missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeYouTrack yt;
    auto got = set_issues_sprint(fake_client(yt), c.ids, c.board, c.sprint);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_TRUE(yt.journal().empty());
  }

  FakeYouTrack yt;
  yt.on("POST", "/api/commands", Reply::json("{}"));
  ASSERT_TRUE(set_issues_sprint(fake_client(yt), {"ABC-1", "ABC-2"}, "Team Board", "Sprint 7"));
  ASSERT_EQ(yt.journal().size(), 1u);
  // The braces hold each name together, since "Team Board" and "Sprint 7" contain spaces that
  // would otherwise split them in the command.
  EXPECT_EQ(yt.journal()[0].body,
            R"({"query":"Board {Team Board} {Sprint 7}","issues":[{"idReadable":"ABC-1"},{"idReadable":"ABC-2"}]})");
}

}  // namespace
}  // namespace orvane::api
