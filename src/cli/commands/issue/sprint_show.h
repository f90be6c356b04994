// `issue sprint show`: the sprints one issue is on.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueSprintShowArgs {
  std::string issue_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::sprint::show {

struct Subcommand {
  using Args = cli::IssueSprintShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::sprint::show
