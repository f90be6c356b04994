// `project team add`: a user or a group joins the project team.
#pragma once

#include <string_view>

#include "cli/commands/project/team/shared.h"
#include "cli/commands/subcommand_list.h"

namespace orvane::commands::project::team::add {

struct Subcommand {
  using Args = cli::ProjectTeamMemberArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::team::add
