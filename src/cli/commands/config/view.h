// `config view`: the active instance's settings as saved, token included.
#pragma once

#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::config {
struct ActiveConfig;
}

namespace orvane::cli {

struct Context;

struct ConfigViewArgs {};

}  // namespace orvane::cli

namespace orvane::commands::config_cmd::view {

struct Subcommand {
  using Args = cli::ConfigViewArgs;
  static constexpr std::string_view name = "view";
  static grammar::Command command();
  static Status run(Args args, const config::ActiveConfig& active, cli::Context& ctx);
};

}  // namespace orvane::commands::config_cmd::view
