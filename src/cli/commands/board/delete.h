// `board delete`: one agile board removed, after a confirmation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct BoardDeleteArgs {
  std::optional<std::string> board;
  bool yes = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::board::delete_ {

struct Subcommand {
  using Args = cli::BoardDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::board::delete_
