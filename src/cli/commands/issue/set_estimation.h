// `issue set-estimation`: writes the Estimation field in minutes.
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

// Filled by the argument parser and read by run, which treats the minutes as the complete new
// estimation.
struct IssueSetEstimationArgs {
  std::string issue_id;
  // The initial 0 is also the value run refuses, so a record whose minutes were left unset does
  // not reach the write.
  std::uint32_t minutes = 0;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_estimation {

struct Subcommand {
  using Args = cli::IssueSetEstimationArgs;
  static constexpr std::string_view name = "set-estimation";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::set_estimation
