// `mcp serve`: the hosted multi-user HTTP service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct McpServeArgs {
  std::optional<std::string> bind_addr;
  std::optional<std::string> public_base_url;
  std::optional<std::string> database_url;
  std::optional<std::string> upstream_allow;
  std::optional<std::string> refresh_grace;
};

}  // namespace orvane::cli

namespace orvane::commands::mcp_cmd::serve {

struct Subcommand {
  using Args = cli::McpServeArgs;
  static constexpr std::string_view name = "serve";
  static grammar::Command command();
  // Hands the option values, unchecked, to the hosted service's start-up and
  // serves until Ctrl-C. The global --config and --instance do not apply.
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::mcp_cmd::serve
