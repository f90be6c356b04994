// `sprint`: the sprints of one agile board, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/sprint/create.h"
#include "cli/commands/sprint/current.h"
#include "cli/commands/sprint/list.h"
#include "cli/commands/sprint/update.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::sprint {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, current::Subcommand, create::Subcommand, update::Subcommand>;

}  // namespace orvane::commands::sprint

namespace orvane::cli {

using SprintCommands = commands::Records<commands::sprint::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::sprint {

struct Family {
  using Args = cli::SprintCommands;
  static constexpr std::string_view name = "sprint";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint
