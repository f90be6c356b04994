// `project team remove`: a user or a group leaves the project team.
#pragma once

#include <string_view>

#include "cli/commands/project/team/shared.h"
#include "cli/commands/subcommand_list.h"

namespace orvane::commands::project::team::remove {

struct Subcommand {
  using Args = cli::ProjectTeamMemberArgs;
  static constexpr std::string_view name = "remove";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::team::remove
