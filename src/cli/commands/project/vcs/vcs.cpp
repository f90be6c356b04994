/*
 * Joins the VCS sub-commands into one group: command() and run() use the same Subcommands list, so
 * what is parsed can be dispatched.
 */
#include "cli/commands/project/vcs/vcs.h"

#include <utility>

#include "cli/context.h"

namespace orvane::commands::project::vcs {

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Manage the VCS integration processors configured on a project");
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // A failure here ends the command before dispatch, even for a dry run.
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  return run_selected(Subcommands{}, std::move(args), client, ctx);
}

}  // namespace orvane::commands::project::vcs
