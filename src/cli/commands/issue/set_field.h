// `issue set-field`: writes a custom field by value name.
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

struct IssueSetFieldArgs {
  std::string issue_id;
  std::string field;
  std::vector<std::string> value;  // words, joined with single blanks
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_field {

struct Subcommand {
  using Args = cli::IssueSetFieldArgs;
  static constexpr std::string_view name = "set-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::set_field
