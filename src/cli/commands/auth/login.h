// `auth login --base-url URL`: checks a token read from standard input and
// saves it as an instance of the store (or into --config's file). Where it
// goes is settled before the token is asked for.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "config_store/config.h"
#include "config_store/instances.h"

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

// Where a login saves the credentials, found by reads only.
struct LoginTarget {
  config::Config config;  // what the file holds now, or the defaults
  config::ConfigSource source;
  std::filesystem::path path;  // the file written
  // The store whose default the instance becomes, when it has none yet.
  std::optional<instances::Instances> becomes_default_in;
};

// Trimmed, without trailing "/".
std::string normalize_base_url(std::string_view base_url);

// One GET of /api/users/me with the token, never retried.
Result<Me> verify_token(std::string_view base_url, std::string_view token);

// The instance named by --instance, else derived from the base URL, or
// --config's file; it writes nothing.
Result<LoginTarget> prepare_target(const cli::Context& ctx, std::string_view base_url);

namespace login {

struct Subcommand {
  using Args = cli::AuthLoginArgs;
  static constexpr std::string_view name = "login";
  static grammar::Command command();
  // Reports whether quiet or not. A dry run still checks the token, then
  // previews the writes instead (a preview that --quiet silences, as elsewhere).
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace login

}  // namespace orvane::commands::auth
