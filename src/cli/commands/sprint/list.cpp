/*
 * Lists a board's sprints through show_sprints(), the routine behind `sprint current` as well.
 */
#include "cli/commands/sprint/list.h"

#include "cli/commands/shared_args.h"
#include "cli/commands/sprint/shared.h"

namespace orvane::commands::sprint::list {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List sprints on a board")
      .arg(board_option().into(&Args::board))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  // The false keeps the whole list; true would narrow it to the current sprint.
  return show_sprints(args.board, args.json, false, config, client, ctx);
}

}  // namespace orvane::commands::sprint::list
