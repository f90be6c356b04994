// `issue`: the commands that read and change issues, one descriptor per
// sub-command (see subcommands.h).
#pragma once

#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/commands/issue/subcommands.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

// The selected sub-command with its record, by position in Subcommands.
using IssueCommands = commands::Records<commands::issue::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::issue {

struct Family {
  using Args = cli::IssueCommands;
  static constexpr std::string_view name = "issue";
  static grammar::Command command();
  // Loads the active configuration (its error unchanged), then runs the
  // selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::issue
