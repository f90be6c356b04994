// `user list`: YouTrack accounts, optionally filtered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/subcommand_list.h"

namespace orvane::cli {

struct UserListArgs {
  // Empty when --query was not given; run passes that absence on rather than an empty string.
  std::optional<std::string> query;
  // Repeats the grammar's default for --top, so a record built without parsing has the same limit.
  std::uint32_t top = 50;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::user::list {

struct Subcommand {
  using Args = cli::UserListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, const client::Client& client, cli::Context& ctx);
};

}  // namespace orvane::commands::user::list
