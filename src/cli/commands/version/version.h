// `version [show|check|update]`: the executable itself: its banner, whether
// the update channel has a newer build on its train, and replacing it with a
// verified one. One descriptor per sub-command.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/commands/version/channel.h"
#include "cli/commands/version/check.h"
#include "cli/commands/version/running.h"
#include "cli/commands/version/show.h"
#include "cli/commands/version/update.h"
#include "cli/grammar/command.h"

namespace orvane::commands::version {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<show::Subcommand, check::Subcommand, update::Subcommand>;

}  // namespace orvane::commands::version

namespace orvane::cli {

using VersionCommands = commands::Records<commands::version::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::version {

struct Family {
  using Args = std::optional<cli::VersionCommands>;
  static constexpr std::string_view name = "version";
  static grammar::Command command();
  // No sub-command shows the banner. Takes no configuration and no
  // instance: the family describes the executable, not a server.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::version
