// `auth login|list|use|logout|verify`: the named YouTrack instances of the
// instance store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct AuthLoginArgs {
  std::string base_url;
};
struct AuthListArgs {
  bool json = false;
};
struct AuthUseArgs {
  std::string name;
};
struct AuthLogoutArgs {
  std::optional<std::string> name;
  bool force = false;
};
struct AuthVerifyArgs {
  bool json = false;
};
using AuthCommands = std::variant<AuthLoginArgs, AuthListArgs, AuthUseArgs, AuthLogoutArgs, AuthVerifyArgs>;

}  // namespace orvane::cli

namespace orvane::commands::auth {

// The account a token belongs to, as the login check reads it.
struct Me {
  std::string login;
  std::optional<std::string> fullName;
};

// Where a login saves the credentials, and whether it made the instance the default.
struct LoginTarget {
  config::Config config;
  config::ConfigSource source;
  bool became_default = false;
};

// Trimmed, without trailing "/".
std::string normalize_base_url(std::string_view base_url);

// One GET of /api/users/me with the token, never retried.
Result<Me> verify_token(std::string_view base_url, std::string_view token);

Result<LoginTarget> prepare_target(const cli::Context& ctx, std::string_view base_url);

// "login (Full Name)", or the bare login.
std::string display_name(std::string_view login, const std::optional<std::string>& full_name);

Status login(const cli::AuthLoginArgs& args, cli::Context& ctx);
Status list(const cli::AuthListArgs& args, cli::Context& ctx);
Status use(const cli::AuthUseArgs& args, cli::Context& ctx);
Status logout(const cli::AuthLogoutArgs& args, cli::Context& ctx);
Status verify(const cli::AuthVerifyArgs& args, cli::Context& ctx);

struct Family {
  using Args = cli::AuthCommands;
  static constexpr std::string_view name = "auth";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::auth
