// `sprint list`: the sprints of one board.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct SprintListArgs {
  // Unset when --board is absent; show_sprints() then lets resolve_board() look to the
  // configuration.
  std::optional<std::string> board;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::sprint::list {

struct Subcommand {
  using Args = cli::SprintListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  // Needs the config besides the client, because the board name may come from there.
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint::list
