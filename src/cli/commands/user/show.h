// `user show`: one account by login.
#pragma once

#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct UserShowArgs {
  // Not optional, because the grammar marks the argument as required. It serves both as the lookup
  // key and in the error context.
  std::string login;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::user::show {

struct Subcommand {
  using Args = cli::UserShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::user::show
