// `issue inspect`: one issue with its fields, tags, sprints, latest comments
// and work items, and links; side reads that fail become warnings.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"
#include "client/models/inspect.h"

namespace orvane::cli {

struct IssueInspectArgs {
  std::string issue_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::inspect {

struct Subcommand {
  using Args = cli::IssueInspectArgs;
  static constexpr std::string_view name = "inspect";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::inspect
