// `issue set-field`: writes a custom field by value name.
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

struct IssueSetFieldArgs {
  std::string issue_id;
  std::string field;
  std::vector<std::string> value;  // words, joined with single blanks
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::set_field {

Status run(cli::IssueSetFieldArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueSetFieldArgs;
  static constexpr std::string_view name = "set-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return set_field::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::set_field
