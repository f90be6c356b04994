/*
 * Checks the text of the search query built from a user's filters, and of the command that puts an
 * issue on a sprint. build_query gives either the query or an error, and one table holds both
 * outcomes.
 */
#include "client/query.h"

#include <gtest/gtest.h>

namespace orvane::query {
namespace {

// Compared in full, so a change to the wording has to be made here too.
constexpr const char* kNeedsBoard =
    "sprint filter requires a board: pass --board or set `config set board <name>`";

TEST(Query, BuildQuery) {
  using O = std::optional<std::string>;
  // An empty optional is a filter not given; an empty string counts the same. Only an exact "me"
  // gives "for:me": "Me" and " me" are taken as logins, untrimmed. A board is trimmed, Unicode
  // spaces included, and is left out when there is no sprint.
  struct Case {
    O sprint, assignee, type, board;
    bool include_resolved;
    const char* query;  // or the error message
    // Rows that expect a query leave this out; the failing ones set it to false.
    bool ok = true;
  } cases[] = {
      {{}, {}, {}, {}, false, "#Unresolved for:me"},
      {{}, {}, {}, {}, true, "for:me"},
      {{}, "", {}, {}, true, "for:me"},
      {{}, "me", {}, {}, true, "for:me"},
      {{}, "Me", {}, {}, true, "for: Me"},
      {{}, "ME", {}, {}, true, "for: ME"},
      {{}, " me", {}, {}, true, "for:  me"},
      {{}, "unassigned", {}, {}, true, "assignee: unassigned"},
      {{}, "John Smith", {}, {}, true, "for: John Smith"},
      {"Sprint 5", "alice", "Bug", " Dev ", false,
       "#Unresolved for: alice Type: Bug Board Dev: {Sprint 5}"},
      {{}, {}, "", {}, true, "for:me"},
      {{}, {}, " ", {}, true, "for:me Type:  "},
      {{}, {}, "User Story", "My Board", true, "for:me Type: User Story"},
      {"", {}, {}, {}, true, "for:me"},
      {"S", {}, {}, {}, true, kNeedsBoard, false},
      {"S", {}, {}, "", true, kNeedsBoard, false},
      {"S", {}, {}, " \t", true, kNeedsBoard, false},
      {"S", {}, {}, "\u00A0B\u2003", true, "for:me Board B: {S}"},
  };
  for (const auto& c : cases) {
    auto q = build_query(c.sprint, c.assignee, c.type, c.board, c.include_resolved);
    if (c.ok) {
      ASSERT_TRUE(q) << c.query;
      EXPECT_EQ(*q, c.query);
    } else {
      ASSERT_FALSE(q);
      EXPECT_EQ(q.error().message(), c.query);
    }
  }
}

// Both names go in braces here, whereas build_query writes the board bare. Empty names are not
// refused.
TEST(Query, ApplySprintCommand) {
  EXPECT_EQ(build_apply_sprint_command("Dev", "Sprint 5"), "Board {Dev} {Sprint 5}");
  EXPECT_EQ(build_apply_sprint_command("", ""), "Board {} {}");
}

}  // namespace
}  // namespace orvane::query
