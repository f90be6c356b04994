/*
 * Checks how board command lines are parsed, without running any command. One test feeds rejected
 * lines straight to parse_line, the other turns accepted lines into typed argument records through
 * a shared helper and inspects their fields. Values are compared as the raw text the parser
 * stored, because the meaning of flags such as --wip is checked later, when the update command
 * runs.
 */
#include <gmock/gmock.h>

#include "../parse_helper.h"
#include "cli/commands/board/board.h"

namespace orvane::testing {
namespace {

using cli::BoardCommands;

// Prepends the family word, so callers pass only what follows it and args.back() is valid even for
// an empty list. A failed parse is reported and yields a default record, on which std::get for
// another alternative then throws. The record is moved out because the update alternative holds a
// unique_ptr and cannot be copied.
BoardCommands board(std::vector<std::string> args) {
  args.insert(args.begin(), "board");
  auto record = family_record<BoardCommands>(args);
  EXPECT_TRUE(record.has_value()) << args.back();
  return record ? std::move(*record) : BoardCommands{};
}

TEST(BoardGrammarTest, UsageErrors) {
  // Enumerated values are case-sensitive: Scrum and Enabled fail here, while scrum and disabled
  // parse below. Conflicting flags appear in both orders so that neither order lets the later flag
  // win.
  const std::vector<std::vector<std::string>> lines = {
      {"board"},
      {"board", "create", "X"},
      {"board", "create", "--project", "A"},
      {"board", "create", "X", "--project", "A", "--template", "Scrum"},
      {"board", "create", "X", "--project", "A", "--owner", "a", "--owner", "b"},
      {"board", "list", "--json=yes"},
      {"board", "show", "A", "B"},
      {"board", "update", "--swimlane-field", "Type", "--no-swimlanes"},
      {"board", "update", "--no-swimlanes", "--swimlane-field", "Type"},
      {"board", "update", "--color-coding-project", "--color-coding-field", "Priority"},
      {"board", "update", "--color-coding-field", "Priority", "--color-coding-project"},
      {"board", "update", "--sprints", "Enabled"},
      {"board", "update", "--explicit-sprints", "yes"},
      {"board", "update", "--name", "A", "--name", "B"},
      {"board", "update", "--name"},
      {"board", "delete", "--force"},
  };
  for (const auto& line : lines) {
    auto parsed = parse_line(line);
    // Stops at the first line that parses, since error() may only be read when there is no value.
    ASSERT_FALSE(parsed.has_value()) << ::testing::PrintToString(line);
    EXPECT_EQ(parsed.error(), 2) << ::testing::PrintToString(line);
  }
}

TEST(BoardGrammarTest, Records) {
  auto list = board({"list", "--json"});
  EXPECT_TRUE(std::get<cli::BoardListArgs>(list).json);

  // The trailing space must survive, as the name is not trimmed during parsing.
  auto show = std::get<cli::BoardShowArgs>(board({"show", "My board "}));
  EXPECT_EQ(show.board, "My board ");
  EXPECT_FALSE(std::get<cli::BoardShowArgs>(board({"show"})).board.has_value());

  auto create = std::get<cli::BoardCreateArgs>(
      board({"create", "N", "--project", "A,B", "--project", "C", "--template", "scrum", "--owner", ""}));
  // Repeated --project flags accumulate in order, and a comma inside one value does not split it.
  EXPECT_EQ(create.projects, (std::vector<std::string>{"A,B", "C"}));
  EXPECT_EQ(create.template_name, cli::BoardTemplate::Scrum);
  EXPECT_EQ(create.owner, "");
  EXPECT_EQ(
      std::get<cli::BoardCreateArgs>(board({"create", "N", "--project", "A", "--template", "kanban"})).template_name,
      cli::BoardTemplate::Kanban);

  // Keeps the parsed record in a named variable, because the reference taken next points into
  // memory its unique_ptr owns.
  auto bare_parsed = board({"update"});
  const auto& bare = *std::get<std::unique_ptr<cli::BoardUpdateArgs>>(bare_parsed);
  EXPECT_FALSE(bare.board || bare.name || bare.owner || bare.column_field || bare.swimlane_field || bare.sprints ||
               bare.explicit_sprints || bare.estimation_field || bare.color_coding_field || bare.backlog ||
               bare.visible_for || bare.updateable_by);
  EXPECT_TRUE(bare.projects.empty() && bare.wip.empty());
  EXPECT_FALSE(bare.no_swimlanes || bare.color_coding_project || bare.json);

  auto full = board({"update", "B", "--wip", "Doing=1,2", "--wip", "nonsense", "--sprints", "disabled",
                     "--explicit-sprints", "true", "--project", "P", "--color-coding-project", "--json"});
  const auto& update = *std::get<std::unique_ptr<cli::BoardUpdateArgs>>(full);
  EXPECT_EQ(update.board, "B");
  // Malformed limits parse without complaint; the update command rejects them itself with status 1
  // instead of the usage status 2.
  EXPECT_EQ(update.wip, (std::vector<std::string>{"Doing=1,2", "nonsense"}));
  EXPECT_EQ(update.sprints, cli::SprintsToggle::Disabled);
  EXPECT_EQ(update.explicit_sprints, true);
  EXPECT_EQ(update.projects, std::vector<std::string>{"P"});
  EXPECT_TRUE(update.color_coding_project && update.json);

  auto del = std::get<cli::BoardDeleteArgs>(board({"delete", "Team", "--yes", "--json"}));
  EXPECT_EQ(del.board, "Team");
  EXPECT_TRUE(del.yes && del.json);
}

}  // namespace
}  // namespace orvane::testing
