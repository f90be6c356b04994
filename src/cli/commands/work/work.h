// `work`: time logged on issues, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/commands/work/add.h"
#include "cli/commands/work/check.h"
#include "cli/commands/work/delete.h"
#include "cli/commands/work/list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::work {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<add::Subcommand, check::Subcommand, list::Subcommand, delete_item::Subcommand>;

}  // namespace orvane::commands::work

namespace orvane::cli {

using WorkCommands = commands::Records<commands::work::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::work {

struct Family {
  using Args = cli::WorkCommands;
  static constexpr std::string_view name = "work";
  static grammar::Command command();
  // Loads the active configuration (its error unchanged), then runs the
  // selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::work
