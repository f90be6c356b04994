// `issue clear-field`: sets a custom field to no value.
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

struct IssueClearFieldArgs {
  std::string issue_id;
  std::string field;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::clear_field {

Status run(cli::IssueClearFieldArgs args, const config::Config& config, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueClearFieldArgs;
  static constexpr std::string_view name = "clear-field";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return clear_field::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::clear_field
