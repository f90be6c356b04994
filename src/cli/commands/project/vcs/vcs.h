// `project vcs list|show|add|update|delete`: the VCS integration processors
// of one project, one descriptor per sub-command. The server keeps them as
// one list, so every write sends the whole list back (see client/api/vcs.h).
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/project/vcs/add.h"
#include "cli/commands/project/vcs/delete.h"
#include "cli/commands/project/vcs/list.h"
#include "cli/commands/project/vcs/show.h"
#include "cli/commands/project/vcs/update.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::project::vcs {

// In the order of the group's help and completion output.
using Subcommands =
    SubcommandList<list::Subcommand, show::Subcommand, add::Subcommand, update::Subcommand, delete_::Subcommand>;

}  // namespace orvane::commands::project::vcs

namespace orvane::cli {

using ProjectVcsCommands = commands::Records<commands::project::vcs::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::project::vcs {

struct Subcommand {
  using Args = cli::ProjectVcsCommands;
  static constexpr std::string_view name = "vcs";
  static grammar::Command command();
  // Builds the client before any sub-command runs: each one talks to YouTrack.
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::project::vcs
