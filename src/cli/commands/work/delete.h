// `work delete`: one work item removed, after a confirmation.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct WorkDeleteArgs {
  std::string issue_id;
  std::string work_id;
  bool yes = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::work::delete_item {

struct Subcommand {
  using Args = cli::WorkDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::work::delete_item
