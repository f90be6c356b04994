// `auth login --base-url URL`: checks a token read from standard input and
// saves it as an instance of the store (or into --config's file).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "config_store/config.h"

namespace orvane::cli {

struct Context;

struct AuthLoginArgs {
  std::string base_url;
};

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

namespace login {

struct Subcommand {
  using Args = cli::AuthLoginArgs;
  static constexpr std::string_view name = "login";
  static grammar::Command command();
  // Reads neither the quiet nor the dry-run flag: a login always checks, saves and reports.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace login

}  // namespace orvane::commands::auth
