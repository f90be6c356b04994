// `version show`: the banner of the running executable.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct VersionShowArgs {};

}  // namespace orvane::cli

namespace orvane::commands::version::show {

struct Subcommand {
  using Args = cli::VersionShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  // "orvane {banner}" and, unless quiet, the hint to check for a new version.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::version::show
