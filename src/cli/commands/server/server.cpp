/*
 * Groups the sub-commands that inspect the server, connecting once before the selected one runs.
 */
#include "cli/commands/server/server.h"

#include <utility>

#include "cli/commands/common.h"

namespace orvane::commands::server {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect the YouTrack server itself");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  // The whole connection is passed, read-only, because `version` needs both its client and the
  // active instance's url.
  return run_selected(Subcommands{}, std::move(args), std::as_const(connection), ctx);
}

}  // namespace orvane::commands::server
