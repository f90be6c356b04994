// `article`: knowledge-base articles, kept as local Markdown files with a
// YAML front matter. One descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/article/create.h"
#include "cli/commands/article/delete.h"
#include "cli/commands/article/inspect.h"
#include "cli/commands/article/list.h"
#include "cli/commands/article/pull.h"
#include "cli/commands/article/push.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::article {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, inspect::Subcommand, pull::Subcommand, push::Subcommand,
                                   create::Subcommand, delete_cmd::Subcommand>;

}  // namespace orvane::commands::article

namespace orvane::cli {

using ArticleCommands = commands::Records<commands::article::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::article {

struct Family {
  using Args = cli::ArticleCommands;
  static constexpr std::string_view name = "article";
  static grammar::Command command();
  // Loads the active configuration once, then runs the selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::article
