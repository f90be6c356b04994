// `issue tag remove`: a tag detached from an issue.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueTagRemoveArgs {
  std::string issue_id;
  std::string tag;  // a tag id or name
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::tag::remove {

struct Subcommand {
  using Args = cli::IssueTagRemoveArgs;
  static constexpr std::string_view name = "remove";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::tag::remove
