/*
 * Defines the `project` family and sends each call to the chosen sub-command. The active
 * configuration is loaded once here and passed down read-only, so a configuration error stops
 * every sub-command before it starts.
 */
#include "cli/commands/project/project.h"

#include <utility>

#include "cli/context.h"
#include "config_store/config.h"

namespace orvane::commands::project {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Inspect YouTrack projects");
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  return run_selected(Subcommands{}, std::move(args), std::as_const(active.config), ctx);
}

}  // namespace orvane::commands::project
