// `user me`: the account the active token authenticates as.
#pragma once

#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct UserMeArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::user::me {

struct Subcommand {
  using Args = cli::UserMeArgs;
  static constexpr std::string_view name = "me";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::user::me
