// `issue tag add`: an instance-wide tag attached to an issue, created on request.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueTagAddArgs {
  std::string issue_id;
  std::string tag;
  bool create = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::tag::add {

struct Subcommand {
  using Args = cli::IssueTagAddArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::tag::add
