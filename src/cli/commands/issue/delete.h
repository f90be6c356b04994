// `issue delete`: deletes an issue after a confirmation question.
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

struct IssueDeleteArgs {
  std::string issue_id;
  bool yes = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::delete_ {

Status run(cli::IssueDeleteArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueDeleteArgs;
  static constexpr std::string_view name = "delete";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return delete_::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::delete_
