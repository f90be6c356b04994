#include <fmt/format.h>

#include <ostream>

#include "cli/build_info.h"
#include "cli/commands/version/version.h"
#include "cli/context.h"

namespace orvane::commands::version {

std::string running_banner() {
  return fmt::format("{} ({}, built {})", cli::package_version(), cli::build_commit(), cli::build_time());
}

void show(cli::Context& ctx) {
  ctx.out << "orvane " << cli::version_banner() << '\n';
  if (!ctx.quiet()) ctx.out << "Check for a new version with `orvane version check`\n";
}

}  // namespace orvane::commands::version
