/*
 * Moves one or more issues to a sprint on a board. The run step gets a client, settles the board,
 * then the sprint, and only then writes; the order matters because the last fallback for the
 * sprint reads the sprints of the chosen board. A failure at any step ends the command before the
 * report.
 */
#include "cli/commands/issue/sprint_set.h"

#include <fmt/format.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/issue_commands.h"
#include "client/api/sprints.h"
#include "client/sprint_resolution.h"

namespace orvane::commands::issue::sprint::set {

using grammar::Arg;

namespace {

// Only the emptiness test trims: a non-blank value is used as typed.
bool given(const std::optional<std::string>& value) { return value && !text::trim(*value).empty(); }

// --board unless blank, else the configured board; untrimmed either way.
Result<std::string> pick_board(const config::Config& config, const std::optional<std::string>& board) {
  // A value of `"  "` counts as not given and falls through to the config, while `" Core "` is
  // returned with its spaces.
  if (given(board)) return *board;
  if (!config.board_name.empty()) return config.board_name;
  return fail("no board specified: pass --board <name> or set `config set board <name>`");
}

// --sprint unless blank, else the configured default sprint, else the
// board's current sprint (read from the board).
Result<std::string> resolve_sprint(const client::Client& client, const config::Config& config, std::string_view board,
                                   const std::optional<std::string>& sprint, cli::Context& ctx) {
  if (given(sprint)) return *sprint;
  if (!config.default_sprint.empty()) return config.default_sprint;
  // The sprint list is fetched only when neither the option nor the config names a sprint; a dry
  // run that gets this far makes the same read.
  ORVANE_TRY_ASSIGN(auto sprints, in_context(api::list_sprints(client, board), "list sprints"));
  auto current = sprint_resolution::determine_current_sprint_now(sprints, ctx.now());
  if (!current)
    return fail(
        fmt::format("could not determine current sprint for board '{}' (no sprints found); pass --sprint <name>", board));
  // Return does not implicitly move a member reached through `current`, so the move is spelled out
  // to spare a copy of the name.
  return std::move(current->name);
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Assign one or more issues to a sprint")
      .arg(Arg("issue_ids").value_name("ISSUE_IDS").required().append().into(&Args::issue_ids))
      .arg(Arg("board")
               .long_name("board")
               .value_name("BOARD")
               .help("Board name (defaults to the `board` config value)")
               .into(&Args::board))
      .arg(Arg("sprint")
               .long_name("sprint")
               .value_name("SPRINT")
               .help("Sprint name (defaults to `default_sprint` config, then the board's current sprint)")
               .into(&Args::sprint))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(std::string board, pick_board(config, args.board));
  // Takes the settled board rather than args.board, which may be absent or blank.
  ORVANE_TRY_ASSIGN(std::string sprint, resolve_sprint(client, config, board, args.sprint, ctx));
  // Used in the status text only, where A-1 and A-2 become "A-1, A-2"; the JSON envelope gets the
  // ids as a list.
  const std::string issues = fmt::format("{}", fmt::join(args.issue_ids, ", "));
  const bool dry_run = ctx.dry_run();
  // A dry run skips just this write. Board and sprint are resolved by now, so a missing board or
  // an unknown current sprint fails in a dry run too.
  if (!dry_run)
    ORVANE_TRY(in_context(api::set_issues_sprint(client, args.issue_ids, board, sprint), "apply sprint to issues"));

  // Reached after a successful write or in a dry run. `ok` is true in both cases, so `dry_run` is
  // the field that tells whether the issues were moved.
  ctx.report(args.json,
             {{"issues", args.issue_ids},
              {"action", "sprint-set"},
              {"board", board},
              {"sprint", sprint},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would move {} to sprint {} on board {}.", issues, sprint, board)
                     : fmt::format("Sprint updated for {} -> {} ({}).", issues, sprint, board));
  return {};
}

}  // namespace orvane::commands::issue::sprint::set
