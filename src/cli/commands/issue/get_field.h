// `issue get-field`: one custom field of an issue, by exact name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueGetFieldArgs {
  std::string issue_id;
  std::string field;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::get_field {

struct Subcommand {
  using Args = cli::IssueGetFieldArgs;
  static constexpr std::string_view name = "get-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::get_field
