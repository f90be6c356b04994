// `issue apply`: a YouTrack command-language text applied to issues; a dry
// run shows how YouTrack parses it.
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

struct IssueApplyArgs {
  std::vector<std::string> issue_ids;
  std::string command;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::apply {

Status run(cli::IssueApplyArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueApplyArgs;
  static constexpr std::string_view name = "apply";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return apply::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::apply
