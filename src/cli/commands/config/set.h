// `config set KEY VALUE`: changes one setting of the active instance.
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

struct ConfigSetArgs {
  std::string key;
  std::string value;
};

}  // namespace orvane::cli

namespace orvane::commands::config_cmd::set {

struct Subcommand {
  using Args = cli::ConfigSetArgs;
  static constexpr std::string_view name = "set";
  static grammar::Command command();
  static Status run(Args args, config::ActiveConfig& active, cli::Context& ctx);
};

}  // namespace orvane::commands::config_cmd::set
