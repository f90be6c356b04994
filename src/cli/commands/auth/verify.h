// `auth verify`: the account the active token belongs to.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct AuthVerifyArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::auth::verify {

struct Subcommand {
  using Args = cli::AuthVerifyArgs;
  static constexpr std::string_view name = "verify";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth::verify
