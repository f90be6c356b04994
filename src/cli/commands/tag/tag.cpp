/*
 * Builds the `tag` grammar and dispatches to the chosen sub-command, both from the same descriptor
 * list.
 */
#include "cli/commands/tag/tag.h"

#include <utility>

#include "cli/commands/common.h"

namespace orvane::commands::tag {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect the instance-wide issue tags");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // Held in a local because the sub-command borrows its client until run_selected returns.
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return run_selected(Subcommands{}, std::move(args), connection.client.get(), ctx);
}

}  // namespace orvane::commands::tag
