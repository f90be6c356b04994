// `config show`: the active instance's settings with the token masked.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::config {
struct ActiveConfig;
}

namespace orvane::cli {

struct Context;

struct ConfigShowArgs {};

}  // namespace orvane::cli

namespace orvane::commands::config_cmd {

// The first and last four characters around "...", "..." alone for up to
// eight characters, nothing for an empty token.
std::string mask_token(std::string_view token);

namespace show {

struct Subcommand {
  using Args = cli::ConfigShowArgs;
  static constexpr std::string_view name = "show";
  static grammar::Command command();
  static Status run(Args args, const config::ActiveConfig& active, cli::Context& ctx);
};

}  // namespace show

}  // namespace orvane::commands::config_cmd
