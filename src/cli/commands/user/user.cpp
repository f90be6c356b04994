/*
 * Builds the `user` grammar and runs the selected sub-command, both from one descriptor list.
 */
#include "cli/commands/user/user.h"

#include <utility>

#include "cli/commands/common.h"

namespace orvane::commands::user {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Look up YouTrack users");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // Connecting comes first, so a failure here ends the command before a sub-command starts.
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return run_selected(Subcommands{}, std::move(args), connection.client.get(), ctx);
}

}  // namespace orvane::commands::user
