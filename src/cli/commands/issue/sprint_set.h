// `issue sprint set`: issues put on one sprint of a board (named, configured, or the
// board's current one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct IssueSprintSetArgs {
  std::vector<std::string> issue_ids;  // at least one, in command-line order
  std::optional<std::string> board;
  std::optional<std::string> sprint;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::sprint::set {

struct Subcommand {
  using Args = cli::IssueSprintSetArgs;
  static constexpr std::string_view name = "set";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::sprint::set
