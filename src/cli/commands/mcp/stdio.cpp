/*
 * Finds one YouTrack URL and token, builds the server settings from them and serves MCP over
 * standard input and output until the server ends. Credentials, settings and timeout are settled
 * in that order before a runtime is started, so an error in any of them ends the command before
 * serving begins.
 */
#include "cli/commands/mcp/stdio.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "cli/block_on.h"
#include "cli/context.h"
#include "config_store/config.h"
#include "mcp/config.h"
#include "mcp/stdio.h"

namespace orvane::commands::mcp_cmd {
namespace {

// The environment reads in this code go through here, so callers test just for presence and need
// no check for empty or badly encoded text.
std::optional<std::string> variable(const cli::Environment& env, std::string_view name) {
  std::optional<std::string> value = env.get(name);
  if (!value || value->empty() || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Tests whose calls wait on a YouTrack that never answers set a limit longer
// than themselves, so that no call ends or is tried again under them on a
// slow machine.
constexpr std::string_view kRequestTimeoutVariable = "ORVANE_MCP_REQUEST_TIMEOUT_MS";

// An unset variable is a success holding an empty optional, which is different from an error. Text
// that is set but unusable is refused instead of being ignored.
Result<std::optional<std::chrono::milliseconds>> request_timeout(const cli::Environment& env) {
  const std::optional<std::string> text = variable(env, kRequestTimeoutVariable);
  if (!text) return std::optional<std::chrono::milliseconds>();
  std::uint32_t ms = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
  // The end check refuses "500ms", where parsing stops after the digits. A sign or a leading blank
  // fails at once, and 4294967296 is one too large for the 32-bit value.
  if (ec != std::errc() || end != text->data() + text->size() || ms == 0)
    return fail(fmt::format("{} must be a whole number of milliseconds from 1 to {}, not \"{}\"",
                            kRequestTimeoutVariable, std::numeric_limits<std::uint32_t>::max(), *text));
  return std::chrono::milliseconds(ms);
}

}  // namespace

Result<Credentials> resolve_credentials(const std::optional<std::string>& base_url, const cli::Context& ctx) {
  const std::optional<std::string> env_url = variable(ctx.env, "YOUTRACK_BASE_URL");
  std::optional<std::string> env_token = variable(ctx.env, "YOUTRACK_TOKEN");
  std::optional<std::string> url = base_url ? base_url : env_url;
  // Leaving here means that an unreadable instance store cannot stop a run that needs nothing from
  // it.
  if (url && env_token) return Credentials{std::move(*url), Secret(std::move(*env_token))};

  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  if (!url && !active.config.url.empty()) url = active.config.url;
  // The URL is checked before the token, so when both are missing the message about the URL is the
  // one shown.
  if (!url) return fail("no YouTrack base URL: pass --base-url, set YOUTRACK_BASE_URL, or run `orvane auth login`");
  if (env_token) return Credentials{std::move(*url), Secret(std::move(*env_token))};
  if (active.config.token.empty())
    return fail("no YouTrack token: set YOUTRACK_TOKEN, or run `orvane auth login`");
  return Credentials{std::move(*url), std::move(active.config.token)};
}

namespace stdio {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Run the single-identity stdio transport an MCP client launches")
      .arg(grammar::Arg("base_url")
               .long_name("base-url")
               .value_name("BASE_URL")
               .help("YouTrack base URL. Overrides the active instance and $YOUTRACK_BASE_URL")
               .into(&cli::McpStdioArgs::base_url));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Credentials credentials, resolve_credentials(args.base_url, ctx));
  ORVANE_TRY_ASSIGN(auto settings,
                    ::orvane::mcp::config::Config::create(std::move(credentials.base_url), std::move(credentials.token)));
  // Assigned even when the variable is unset, in which case the setting becomes an empty optional.
  ORVANE_TRY_ASSIGN(settings.request_timeout, request_timeout(ctx.env));
  settings.dry_run = ctx.dry_run();
  // In-process runs (tests) come without the process's runtime.
  std::unique_ptr<cli::AsyncRuntime> own;
  // The owning pointer is declared outside the branch so that a runtime started here lives until
  // block_on has returned. A runtime from the context is borrowed and not destroyed.
  cli::AsyncRuntime* runtime = ctx.runtime;
  if (runtime == nullptr) {
    ORVANE_TRY_ASSIGN(own, cli::AsyncRuntime::start(1));
    runtime = own.get();
  }
  return cli::block_on(*runtime, ::orvane::mcp::serve_stdio(std::move(settings)));
}

}  // namespace stdio

}  // namespace orvane::commands::mcp_cmd
