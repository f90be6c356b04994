// `issue sprint show|set`: which sprints an issue is on, and putting issues
// on one sprint of a board; one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/issue/sprint_set.h"
#include "cli/commands/issue/sprint_show.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::issue::sprint {

// In the order of the group's help and completion output.
using Subcommands = SubcommandList<show::Subcommand, set::Subcommand>;

}  // namespace orvane::commands::issue::sprint

namespace orvane::cli {

using IssueSprintCommands = commands::Records<commands::issue::sprint::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::issue::sprint {

struct Subcommand {
  using Args = cli::IssueSprintCommands;
  static constexpr std::string_view name = "sprint";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::sprint
