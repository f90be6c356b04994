// `auth use NAME`: makes an instance the default.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct AuthUseArgs {
  std::string name;
};

}  // namespace orvane::cli

namespace orvane::commands::auth::use {

struct Subcommand {
  using Args = cli::AuthUseArgs;
  static constexpr std::string_view name = "use";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth::use
