// `user me`, `user list` and `user show`: reading YouTrack accounts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/user.h"

namespace orvane::cli {

struct UserMeArgs {
  bool json = false;
};
struct UserListArgs {
  std::optional<std::string> query;
  std::uint32_t top = 50;
  bool json = false;
};
struct UserShowArgs {
  std::string login;
  bool json = false;
};
using UserCommands = std::variant<UserMeArgs, UserListArgs, UserShowArgs>;

}  // namespace orvane::cli

namespace orvane::commands::user {

Status me(const cli::UserMeArgs& args, const client::Client& client, cli::Context& ctx);
Status list(const cli::UserListArgs& args, const client::Client& client, cli::Context& ctx);
Status show(const cli::UserShowArgs& args, const client::Client& client, cli::Context& ctx);

// "login (Full Name)", or the bare login when the full name is empty.
void print_user_line(const models::User& user, cli::Context& ctx);

struct Family {
  using Args = cli::UserCommands;
  static constexpr std::string_view name = "user";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::user
