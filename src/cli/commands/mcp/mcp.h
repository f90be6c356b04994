// `mcp`: `mcp serve` runs the hosted multi-user HTTP service; `mcp stdio`
// serves one user over standard input and output. One descriptor per
// sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/mcp/serve.h"
#include "cli/commands/mcp/stdio.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::mcp_cmd {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<serve::Subcommand, stdio::Subcommand>;

}  // namespace orvane::commands::mcp_cmd

namespace orvane::cli {

using McpCommands = commands::Records<commands::mcp_cmd::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::mcp_cmd {

struct Family {
  using Args = cli::McpCommands;
  static constexpr std::string_view name = "mcp";
  static grammar::Command command();
  // Each sub-command finds its own settings: the family loads nothing.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::mcp_cmd
