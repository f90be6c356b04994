// `server`: the YouTrack server itself, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/server/version.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::server {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<version::Subcommand>;

}  // namespace orvane::commands::server

namespace orvane::cli {

using ServerCommands = commands::Records<commands::server::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::server {

struct Family {
  using Args = cli::ServerCommands;
  static constexpr std::string_view name = "server";
  static grammar::Command command();
  // Connects to the active instance, then runs the selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::server
