// `auth list`: the instances of the store, the default marked.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct AuthListArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::auth::list {

struct Subcommand {
  using Args = cli::AuthListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth::list
