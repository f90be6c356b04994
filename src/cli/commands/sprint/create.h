// `sprint create`: a new sprint on a board.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct SprintCreateArgs {
  std::optional<std::string> board;
  std::string name;
  std::optional<std::string> start;  // "YYYY-MM-DD", read when the command runs
  std::optional<std::string> finish;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::sprint::create {

struct Subcommand {
  using Args = cli::SprintCreateArgs;
  static constexpr std::string_view name = "create";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint::create
