// `project team grant`: a project-scoped role given to a user or a group.
#pragma once

#include <string_view>

#include "cli/commands/project/team/shared.h"
#include "cli/commands/subcommand_list.h"

namespace orvane::commands::project::team::grant {

struct Subcommand {
  using Args = cli::ProjectTeamRoleArgs;
  static constexpr std::string_view name = "grant";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::team::grant
