/*
 * Shows a board's current sprint by handing the parsed options to show_sprints(), which `sprint
 * list` uses too.
 */
#include "cli/commands/sprint/current.h"

#include "cli/commands/shared_args.h"
#include "cli/commands/sprint/shared.h"

namespace orvane::commands::sprint::current {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show the current sprint on a board")
      .arg(board_option().into(&Args::board))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  // The true asks for the current sprint alone; false would print the whole list.
  return show_sprints(args.board, args.json, true, config, client, ctx);
}

}  // namespace orvane::commands::sprint::current
