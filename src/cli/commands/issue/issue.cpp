#include "cli/commands/issue/issue.h"

#include <utility>

#include "cli/context.h"

namespace orvane::commands::issue {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect and modify issues");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // Loaded before the sub-command is looked at, so that a configuration
  // problem is what every sub-command reports first.
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  return run_selected(Subcommands{}, std::move(args), std::as_const(active.config), ctx);
}

}  // namespace orvane::commands::issue
