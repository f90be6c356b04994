// `auth logout [NAME]`: removes an instance from the store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct AuthLogoutArgs {
  std::optional<std::string> name;
  bool force = false;
};

}  // namespace orvane::cli

namespace orvane::commands::auth::logout {

struct Subcommand {
  using Args = cli::AuthLogoutArgs;
  static constexpr std::string_view name = "logout";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth::logout
