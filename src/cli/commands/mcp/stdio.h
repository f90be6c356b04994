// `mcp stdio`: one user served over standard input and output, with one
// YouTrack base URL and one token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/secret.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct Context;

struct McpStdioArgs {
  std::optional<std::string> base_url;
};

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

namespace stdio {

struct Subcommand {
  using Args = cli::McpStdioArgs;
  static constexpr std::string_view name = "stdio";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace stdio

}  // namespace orvane::commands::mcp_cmd
