// `tag`: the instance-wide issue tags, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/commands/tag/list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::tag {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<list::Subcommand>;

}  // namespace orvane::commands::tag

namespace orvane::cli {

using TagCommands = commands::Records<commands::tag::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::tag {

struct Family {
  using Args = cli::TagCommands;
  static constexpr std::string_view name = "tag";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::tag
