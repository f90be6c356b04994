// `board show`: the full settings of one agile board.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct BoardShowArgs {
  std::optional<std::string> board;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::board::show {

struct Subcommand {
  using Args = cli::BoardShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::board::show
