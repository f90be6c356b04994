// `mcp`: `mcp serve` runs the hosted multi-user HTTP service; `mcp stdio`
// serves one user over standard input and output with one YouTrack base URL
// and one token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/secret.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"

namespace orvane::cli {

struct McpServeArgs {
  std::optional<std::string> bind_addr;
  std::optional<std::string> public_base_url;
  std::optional<std::string> database_url;
  std::optional<std::string> upstream_allow;
};
struct McpStdioArgs {
  std::optional<std::string> base_url;
};
using McpCommands = std::variant<McpServeArgs, McpStdioArgs>;

}  // namespace orvane::cli

namespace orvane::commands::mcp_cmd {

struct Credentials {
  std::string base_url;
  Secret token;
};

// The base URL from --base-url (as given, even empty), else YOUTRACK_BASE_URL,
// else the active instance's url; the token from YOUTRACK_TOKEN, else the
// active instance's token. The instance store is read only when the
// environment and the option do not give both. Empty or non-UTF-8
// variables count as unset.
Result<Credentials> resolve_credentials(const std::optional<std::string>& base_url, const cli::Context& ctx);

Status stdio(const cli::McpStdioArgs& args, cli::Context& ctx);

// Hands the option values, unchecked, to the hosted service's start-up and
// serves until Ctrl-C. The global --config and --instance do not apply.
Status serve(const cli::McpServeArgs& args);

struct Family {
  using Args = cli::McpCommands;
  static constexpr std::string_view name = "mcp";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::mcp_cmd
