// `auth`: the named YouTrack instances of the instance store, one descriptor
// per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/auth/list.h"
#include "cli/commands/auth/login.h"
#include "cli/commands/auth/logout.h"
#include "cli/commands/auth/use.h"
#include "cli/commands/auth/verify.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::auth {

// In the order of the family's help and completion output.
using Subcommands =
    SubcommandList<login::Subcommand, list::Subcommand, use::Subcommand, logout::Subcommand, verify::Subcommand>;

}  // namespace orvane::commands::auth

namespace orvane::cli {

using AuthCommands = commands::Records<commands::auth::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::auth {

struct Family {
  using Args = cli::AuthCommands;
  static constexpr std::string_view name = "auth";
  static grammar::Command command();
  // Each sub-command reads the store or the configuration it needs itself.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth
