// `board`: agile boards and their settings, one descriptor per sub-command.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/commands/board/create.h"
#include "cli/commands/board/delete.h"
#include "cli/commands/board/list.h"
#include "cli/commands/board/show.h"
#include "cli/commands/board/update.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::commands::board {

// In the order of the family's help and completion output.
using Subcommands = SubcommandList<list::Subcommand, show::Subcommand, create::Subcommand, update::Subcommand,
                                   delete_::Subcommand>;

}  // namespace orvane::commands::board

namespace orvane::cli {

using BoardCommands = commands::Records<commands::board::Subcommands>;

}  // namespace orvane::cli

namespace orvane::commands::board {

struct Family {
  using Args = cli::BoardCommands;
  static constexpr std::string_view name = "board";
  static grammar::Command command();
  // Loads the active configuration and its client (their errors unchanged),
  // then runs the selected sub-command.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::board
