// `issue tag list|add|remove`: the tags on one issue, one descriptor per
// sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/issue/tag_add.h"
#include "cli/commands/issue/tag_list.h"
#include "cli/commands/issue/tag_remove.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::issue::tag {

// In the order of the group's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, add::Subcommand, remove::Subcommand>;

}  // namespace orvane::commands::issue::tag

namespace orvane::cli {

using IssueTagCommands = commands::Records<commands::issue::tag::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::issue::tag {

struct Subcommand {
  using Args = cli::IssueTagCommands;
  static constexpr std::string_view name = "tag";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::tag
