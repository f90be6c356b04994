/*
 * Registers the board sub-commands and, at run time, loads the configuration and client once
 * before handing both to the selected one.
 */
#include "cli/commands/board/board.h"

#include <utility>

#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::board {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage agile boards");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(active.config));
  // The configuration is a local passed as const, so sub-commands may use it only during this
  // call.
  return run_selected(Subcommands{}, std::move(args), std::as_const(active.config), client, ctx);
}

}  // namespace orvane::commands::board
