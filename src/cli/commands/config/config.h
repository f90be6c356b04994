// `config set`, `config view` and `config show`: the active instance's settings.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct ConfigSetArgs {
  std::string key;
  std::string value;
};
struct ConfigViewArgs {};
struct ConfigShowArgs {};
using ConfigCommands = std::variant<ConfigSetArgs, ConfigViewArgs, ConfigShowArgs>;

}  // namespace orvane::cli

namespace orvane::commands::config_cmd {

Status set(const cli::ConfigSetArgs& args, config::Config& config, const config::ConfigSource& source,
           cli::Context& ctx);
Status view(const config::Config& config, cli::Context& ctx);
Status show(const config::Config& config, cli::Context& ctx);

// The first and last four characters around "...", "..." alone for up to
// eight characters, nothing for an empty token.
std::string mask_token(std::string_view token);

struct Family {
  using Args = cli::ConfigCommands;
  static constexpr std::string_view name = "config";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::config_cmd
