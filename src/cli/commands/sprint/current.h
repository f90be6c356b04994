// `sprint current`: the sprint of one board that is current now.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct SprintCurrentArgs {
  std::optional<std::string> board;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::sprint::current {

struct Subcommand {
  using Args = cli::SprintCurrentArgs;
  static constexpr std::string_view name = "current";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint::current
