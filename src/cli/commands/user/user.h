// `user`: reading YouTrack accounts, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/commands/user/list.h"
#include "cli/commands/user/me.h"
#include "cli/commands/user/show.h"
#include "cli/grammar/command.h"

namespace orvane::commands::user {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<me::Subcommand, list::Subcommand, show::Subcommand>;

}  // namespace orvane::commands::user

namespace orvane::cli {

using UserCommands = commands::Records<commands::user::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::user {

struct Family {
  using Args = cli::UserCommands;
  static constexpr std::string_view name = "user";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::user
