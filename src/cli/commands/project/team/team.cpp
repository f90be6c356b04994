/*
 * Builds the team command group and passes the parsed selection on to its sub-command, using the
 * same Subcommands list for both so that grammar and dispatch keep one order.
 */
#include "cli/commands/project/team/team.h"

#include <utility>

namespace orvane::commands::project::team {

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Read who has access to a project and manage its team and roles");
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  return run_selected(Subcommands{}, std::move(args), config, ctx);
}

}  // namespace orvane::commands::project::team
