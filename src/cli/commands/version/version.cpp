/*
 * Builds the command tree and dispatches over the same `Subcommands` list, so a subcommand added
 * there reaches both.
 */
#include "cli/commands/version/version.h"

#include <utility>

namespace orvane::commands::version {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.about("Show version, check for updates, or replace the running binary");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // Must come before the dereference below, as a bare `version` carries no record.
  if (!args) return show::Subcommand::run({}, ctx);
  return run_selected(Subcommands{}, std::move(*args), ctx);
}

}  // namespace orvane::commands::version
