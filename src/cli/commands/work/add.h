// `work add`: one work item logged on an issue.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct WorkAddArgs {
  std::string issue_id;
  std::uint32_t minutes = 0;
  std::vector<std::string> description;  // words, joined with one blank
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::work::add {

struct Subcommand {
  using Args = cli::WorkAddArgs;
  static constexpr std::string_view name = "add";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::work::add
