// `issue set-estimation`: writes the Estimation field in minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {
struct Context;

struct IssueSetEstimationArgs {
  std::string issue_id;
  std::uint32_t minutes = 0;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_estimation {

Status run(cli::IssueSetEstimationArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueSetEstimationArgs;
  static constexpr std::string_view name = "set-estimation";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return set_estimation::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::set_estimation
