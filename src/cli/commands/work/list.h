// `work list`: the work items of one issue.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct WorkListArgs {
  std::string issue_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::work::list {

struct Subcommand {
  using Args = cli::WorkListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::work::list
