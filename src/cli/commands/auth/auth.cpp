/*
 * Builds the auth command and dispatches to the chosen sub-command from the same Subcommands list,
 * so parsing and running cannot drift apart.
 */
#include "cli/commands/auth/auth.h"

#include <utility>

namespace orvane::commands::auth {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Authenticate against a YouTrack instance");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) { return run_selected(Subcommands{}, std::move(args), ctx); }

}  // namespace orvane::commands::auth
