// `issue delete`: deletes an issue after a confirmation question.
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

struct IssueDeleteArgs {
  std::string issue_id;
  bool yes = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::delete_ {

struct Subcommand {
  using Args = cli::IssueDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::delete_
