// `config`: the active instance's settings, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/config/set.h"
#include "cli/commands/config/show.h"
#include "cli/commands/config/view.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::config_cmd {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<set::Subcommand, view::Subcommand, show::Subcommand>;

}  // namespace orvane::commands::config_cmd

namespace orvane::cli {

using ConfigCommands = commands::Records<commands::config_cmd::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::config_cmd {

struct Family {
  using Args = cli::ConfigCommands;
  static constexpr std::string_view name = "config";
  static grammar::Command command();
  // Loads the active configuration, then runs the selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::config_cmd
