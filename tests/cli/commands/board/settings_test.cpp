/*
 * Checks the text report of a board's settings and the wording of its permission cells. Boards are
 * built in memory and rendered into string streams, so no server takes part. One test pins the
 * whole report of a nearly empty board; the next applies a single change at a time to that same
 * board and looks only for the fragments affected.
 */
#include <gmock/gmock.h>

#include <functional>
#include <sstream>

#include "cli/commands/board/board.h"
#include "cli/commands/board/shared.h"
#include "cli/context.h"
#include "cli/runtime.h"

namespace orvane::testing {
namespace {

using commands::board::render_board_settings;
using commands::board::render_permissions;
using ::testing::HasSubstr;
using ::testing::Not;

// Renders the board through a context made of local string streams and returns what went to the
// output stream. The runtime is installed before the rendering call, and the streams outlive the
// context that refers to them.
std::string report(const models::AgileBoard& board) {
  runtime::install(false, false);
  std::ostringstream out, err;
  std::istringstream in;
  cli::Context ctx{.out = out, .err = err, .in = in};
  render_board_settings(board, ctx);
  return out.str();
}

// Sets only the id and name and leaves the rest at the model's defaults. The exact report below
// and the table of variants both start from this board, so another field set here would change
// what they compare.
models::AgileBoard bare() {
  models::AgileBoard board;
  board.id = "b9";
  board.name = "Bare";
  return board;
}

// Compares the complete text, which fixes the order of sections, the fallback message of each and
// the table borders. Column widths follow the longest cell: "Hide orphans swimlane" has 21
// characters, so its border has 23 dashes with the padding. A board without sprint settings still
// reports sprints as enabled and the other switches as no, whereas missing names and queries show
// a dash.
TEST(BoardSettingsTest, BareBoard) {
  EXPECT_EQ(report(bare()),
            "Board: Bare (b9)\n"
            "+-----------------------+-------+\n"
            "| SETTING               | VALUE |\n"
            "+===============================+\n"
            "| Name                  | Bare  |\n"
            "|-----------------------+-------|\n"
            "| Id                    | b9    |\n"
            "|-----------------------+-------|\n"
            "| Owner                 | -     |\n"
            "|-----------------------+-------|\n"
            "| Backlog               | -     |\n"
            "|-----------------------+-------|\n"
            "| Orphans at the top    | -     |\n"
            "|-----------------------+-------|\n"
            "| Hide orphans swimlane | -     |\n"
            "|-----------------------+-------|\n"
            "| Status                | -     |\n"
            "+-----------------------+-------+\n"
            "Projects:\n"
            "No projects.\n"
            "Columns:\n"
            "No column settings.\n"
            "Swimlanes:\n"
            "No swimlanes.\n"
            "Sprints:\n"
            "+-------------------------+-------+\n"
            "| SETTING                 | VALUE |\n"
            "+=================================+\n"
            "| Sprints enabled         | yes   |\n"
            "|-------------------------+-------|\n"
            "| Explicit sprint         | no    |\n"
            "|-------------------------+-------|\n"
            "| Explicit query          | -     |\n"
            "|-------------------------+-------|\n"
            "| Card on several sprints | no    |\n"
            "|-------------------------+-------|\n"
            "| Hide subtasks of cards  | no    |\n"
            "|-------------------------+-------|\n"
            "| Default sprint          | -     |\n"
            "|-------------------------+-------|\n"
            "| Sprint sync field       | -     |\n"
            "+-------------------------+-------+\n"
            "No sprints.\n"
            "Estimation:\n"
            "+---------------------------+-------+\n"
            "| SETTING                   | VALUE |\n"
            "+===================================+\n"
            "| Estimation field          | -     |\n"
            "|---------------------------+-------|\n"
            "| Original estimation field | -     |\n"
            "+---------------------------+-------+\n"
            "Colour coding:\n"
            "No colour coding.\n"
            "Card fields:\n"
            "The server reports no card settings for this board.\n"
            "Permissions:\n"
            "+---------------+-------+\n"
            "| SETTING       | VALUE |\n"
            "+=======================+\n"
            "| Visible for   | -     |\n"
            "|---------------+-------|\n"
            "| Updateable by | -     |\n"
            "+---------------+-------+\n");
}

// Each case separates a setting that is missing from one that is present but empty, or of a
// particular kind. Fragments that span several lines also prove that a message directly follows
// its table or heading, which a search for the message alone would not.
TEST(BoardSettingsTest, Variants) {
  using models::AgileBoard;
  // The change edits a bare board in place; present lists fragments the report must contain and
  // absent those it must not. Fragments include cell padding, so "ann" is filled to the five
  // characters of the VALUE heading, and a longer value elsewhere in that table would break the
  // match.
  struct Case {
    std::function<void(AgileBoard&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {[](AgileBoard& b) { b.owner.emplace().login = "ann"; }, {"| Owner                 | ann   |"}, {}},
      {[](AgileBoard& b) { b.status.emplace().valid = true; }, {"| Status                | valid |"}, {}},
      {[](AgileBoard& b) {
         // The emplace creates the backlog, so the query can then be set through the arrow. The
         // query row exists only with a backlog: the bare report has no such row, not even one
         // with a dash.
         b.backlog.emplace().name = "B";
         b.backlog->query = "#me";
       },
       {"| Backlog query         | #me   |"},
       {}},
      {[](AgileBoard& b) { b.columnSettings = models::AgileColumnSettings{}; },
       {"Columns:\nColumn field: -\nNo columns.\n"},
       {"No column settings."}},
      {[](AgileBoard& b) { b.swimlaneSettings = models::SwimlaneSettings{}; },
       {"Swimlanes:\nSwimlane settings of an unrecognised type.\n"},
       {}},
      {[](AgileBoard& b) { b.swimlaneSettings = models::SwimlaneSettings{models::AttributeBasedSwimlanes{}}; },
       {"| Type    | attribute-based |",
        "| Field   | -               |\n+---------+-----------------+\nNo swimlane values.\n"},
       {"Default card type"}},
      {[](AgileBoard& b) { b.swimlaneSettings = models::SwimlaneSettings{models::IssueBasedSwimlanes{}}; },
       {"| Type    | issue-based |"},
       {"Default card type"}},
      {[](AgileBoard& b) { b.sprintsSettings.emplace().disableSprints = true; },
       {"| Sprints enabled         | no    |"},
       {}},
      {[](AgileBoard& b) { b.colorCoding = models::ColorCoding{}; },
       {"Colour coding:\nColour coding of an unrecognised type.\n"},
       {}},
      {[](AgileBoard& b) {
         // The Field row shows the name "Pri" from the field reference and not its id "f".
         models::FieldBasedColorCoding coding;
         coding.prototype = models::AgileFieldRef{"f", "Pri"};
         b.colorCoding = models::ColorCoding{coding};
       },
       {"| Type    | field-based |\n|---------+-------------|\n| Field   | Pri         |"},
       {}},
      {[](AgileBoard& b) { b.colorCoding = models::ColorCoding{models::ProjectBasedColorCoding{}}; },
       {"| Type    | project-based |\n+---------+---------------+\nNo project colours.\n"},
       {}},
      {[](AgileBoard& b) { b.cardSettings = models::AgileCardSettings{}; }, {"Card fields:\nNo card fields.\n"}, {}},
  };
  for (const auto& c : cases) {
    // Starts again from a bare board, so that changes from earlier cases do not pile up.
    AgileBoard board = bare();
    c.change(board);
    const std::string text = report(board);
    for (const auto& part : c.present) EXPECT_THAT(text, HasSubstr(part));
    // Guards against a fallback printed beside the real content, such as "No column settings."
    // above an empty column list, and against a "Default card type" row when there is no type to
    // show.
    for (const auto& part : c.absent) EXPECT_THAT(text, Not(HasSubstr(part)));
  }
}

// A group takes precedence over the project flag, even when its name is empty: that case gives a
// dash and does not fall back to the projects text. Without a group, only a flag that is true
// gives that text; false and unset both give a dash.
TEST(BoardSettingsTest, Permissions) {
  struct Case {
    std::optional<std::string> group;  // the group's name
    std::optional<bool> project_based;
    std::string text;
  } cases[] = {
      {"Leads", true, "Leads"},
      {"", true, "-"},
      {std::nullopt, true, "the projects on the board"},
      {std::nullopt, false, "-"},
      {std::nullopt, std::nullopt, "-"},
  };
  for (const auto& c : cases) {
    std::optional<models::UserGroup> group;
    // An empty string still creates a group, while nullopt leaves it missing, which keeps the
    // second and third cases distinct.
    if (c.group) group.emplace().name = *c.group;
    EXPECT_EQ(render_permissions(group, c.project_based), c.text);
  }
}

}  // namespace
}  // namespace orvane::testing
