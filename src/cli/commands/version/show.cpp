/*
 * Prints the version banner, which is also what the family runs when no subcommand is named. Quiet
 * mode drops only the follow-up hint, never the banner.
 */
#include "cli/commands/version/show.h"

#include <ostream>

#include "cli/build_info.h"
#include "cli/context.h"

namespace orvane::commands::version::show {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name)).about("Print the version banner (default when no subcommand is given)");
}

Status Subcommand::run(Args, cli::Context& ctx) {
  ctx.out << "orvane " << cli::version_banner() << '\n';
  if (!ctx.quiet()) ctx.out << "Check for a new version with `orvane version check`\n";
  return {};
}

}  // namespace orvane::commands::version::show
