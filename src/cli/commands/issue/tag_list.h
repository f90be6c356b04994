// `issue tag list`: the tags attached to one issue.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueTagListArgs {
  std::string issue_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::tag::list {

struct Subcommand {
  using Args = cli::IssueTagListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::tag::list
