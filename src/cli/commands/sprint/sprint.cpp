/*
 * Groups the sprint sub-commands and connects before dispatch, so a failed connection stops the
 * run first.
 */
#include "cli/commands/sprint/sprint.h"

#include <utility>

#include "cli/commands/common.h"

namespace orvane::commands::sprint {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage sprints");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  // Passes the active config for the default board and the client for requests, both borrowed from
  // the local connection.
  return run_selected(Subcommands{}, std::move(args), std::as_const(connection.active.config),
                      connection.client.get(), ctx);
}

}  // namespace orvane::commands::sprint
