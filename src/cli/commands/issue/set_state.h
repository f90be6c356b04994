// `issue set-state`: writes the State field.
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

struct IssueSetStateArgs {
  std::string issue_id;
  std::vector<std::string> state;  // words, joined with single blanks
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_state {

Status run(cli::IssueSetStateArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueSetStateArgs;
  static constexpr std::string_view name = "set-state";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return set_state::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::set_state
