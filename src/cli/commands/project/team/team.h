// `project team list|add|remove|grant|revoke`: who has access to a project,
// its team's members, and project-scoped role grants; one descriptor per
// sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/project/team/add.h"
#include "cli/commands/project/team/grant.h"
#include "cli/commands/project/team/list.h"
#include "cli/commands/project/team/remove.h"
#include "cli/commands/project/team/revoke.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::project::team {

// In the order of the group's help and completion output. add/remove and
// grant/revoke share their records: selection is by position.
using Subcommands =
    SubcommandList<list::Subcommand, add::Subcommand, remove::Subcommand, grant::Subcommand, revoke::Subcommand>;

}  // namespace orvane::commands::project::team

namespace orvane::cli {

using ProjectTeamCommands = commands::Records<commands::project::team::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::project::team {

struct Subcommand {
  using Args = cli::ProjectTeamCommands;
  static constexpr std::string_view name = "team";
  static grammar::Command command();
  // Each sub-command builds its client only when it will talk to YouTrack:
  // dry runs of the writes make no request at all.
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::team
