// `board list`: the agile boards of the instance.
#pragma once

#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct BoardListArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::board::list {

struct Subcommand {
  using Args = cli::BoardListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::board::list
