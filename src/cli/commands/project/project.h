// `project list|show|create|delete|states` and the `fields`, `vcs` and `team`
// groups: YouTrack projects and their settings, one descriptor per
// sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/project/create.h"
#include "cli/commands/project/delete.h"
#include "cli/commands/project/fields/fields.h"
#include "cli/commands/project/list.h"
#include "cli/commands/project/show.h"
#include "cli/commands/project/states.h"
#include "cli/commands/project/team/team.h"
#include "cli/commands/project/vcs/vcs.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::project {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, show::Subcommand, create::Subcommand, delete_::Subcommand,
                                   states::Subcommand, fields::Subcommand, vcs::Subcommand, team::Subcommand>;

}  // namespace orvane::commands::project

namespace orvane::cli {

using ProjectCommands = commands::Records<commands::project::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::project {

struct Family {
  using Args = cli::ProjectCommands;
  static constexpr std::string_view name = "project";
  static grammar::Command command();
  // Loads the configuration once, then runs the one sub-command; each builds
  // its client when it needs one.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::project
