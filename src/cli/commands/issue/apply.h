// `issue apply`: a YouTrack command-language text applied to issues; a dry
// run shows how YouTrack parses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueApplyArgs {
  std::vector<std::string> issue_ids;
  std::string command;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::apply {

struct Subcommand {
  using Args = cli::IssueApplyArgs;
  static constexpr std::string_view name = "apply";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::apply
