// `issue`: the commands that read and change issues, one descriptor per
// sub-command (see subcommands.h).
#pragma once

#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/commands/issue/subcommands.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

template <class List>
struct IssueCommandsOf;
template <class... Sub>
struct IssueCommandsOf<commands::issue::SubcommandList<Sub...>> {
  using type = std::variant<typename Sub::Args...>;
};

// The selected sub-command with its record; alternative i belongs to the
// i-th descriptor of Subcommands (records may repeat, so select by index).
using IssueCommands = IssueCommandsOf<commands::issue::Subcommands>::type;

}  // namespace orvane::cli

namespace orvane::commands::issue {

// Loads the active configuration (its error unchanged), then runs the one
// selected handler and returns its result unchanged.
Status run(cli::IssueCommands command, cli::Context& ctx);

struct Family {
  using Args = cli::IssueCommands;
  static constexpr std::string_view name = "issue";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx) {
    return issue::run(std::move(args), ctx);
  }
};

}  // namespace orvane::commands::issue
