// `issue set-state`: writes the State field.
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

struct IssueSetStateArgs {
  std::string issue_id;
  std::vector<std::string> state;  // words, joined with single blanks
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_state {

struct Subcommand {
  using Args = cli::IssueSetStateArgs;
  static constexpr std::string_view name = "set-state";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::set_state
