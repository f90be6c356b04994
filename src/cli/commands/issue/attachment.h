// `issue attachment list|add|get|remove`: the files attached to one issue,
// one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/issue/attachment_add.h"
#include "cli/commands/issue/attachment_get.h"
#include "cli/commands/issue/attachment_list.h"
#include "cli/commands/issue/attachment_remove.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::issue::attachment {

// In the order of the group's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, add::Subcommand, get::Subcommand, remove::Subcommand>;

}  // namespace orvane::commands::issue::attachment

namespace orvane::cli {

using IssueAttachmentCommands = commands::Records<commands::issue::attachment::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::issue::attachment {

struct Subcommand {
  using Args = cli::IssueAttachmentCommands;
  static constexpr std::string_view name = "attachment";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::attachment
