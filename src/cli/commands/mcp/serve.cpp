/*
 * Describes the options of the hosted service and hands their values to its start-up. The values
 * stay text and go over as overrides, with an empty optional for each option left out, so the
 * fallbacks to environment variables and defaults are left to the service. The context adds the
 * environment and the dry-run choice, and the status of the service becomes that of the command.
 */
#include "cli/commands/mcp/serve.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "cli/context.h"
#include "web/http/app_state.h"
#include "web/http/hosted.h"

namespace orvane::commands::mcp_cmd::serve {

using grammar::Arg;

namespace {

// Shared by the short help and the first line of the long help, so that the two stay the same.
constexpr std::string_view kAbout = "Start the multi-user HTTP web service (OAuth 2.1 + per-user `/mcp`)";

}  // namespace

// The long help also documents logging and the environment variables that have no option, so it
// has to be kept in step with the service. --refresh-grace is the one option with a range: its
// upper bound comes from web::kMaxRefreshGrace, which keeps parser and service in agreement, while
// the "0 to 60 seconds" in its help is plain text and must be edited by hand if that constant
// changes.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about(std::string(kAbout))
      .long_about(fmt::format(
          "{}\n\n"
          "Without `-v` it logs to standard error the MCP side's events at info level: each tool call "
          "(its start and its end), each YouTrack instance stored or removed for an account, and why an instance "
          "test failed; and the YouTrack client's warnings, such as a failed read of the system's CA certificates. "
          "Its own events "
          "come only with `-v`, not even that it started: `-v` adds the start-up line with the address bound, one "
          "line per request, refused forms and connections and the cause of every 500; `-vv` adds debug lines, "
          "each retried YouTrack request among them, `-vvv` trace lines; a filter in `LOG_FILTER` overrides "
          "them.\n\n"
          "Besides the options' own fallbacks, it reads these environment variables at start-up:\n\n"
          "ORVANE_MCP_MASTER_KEY (required): 32 random bytes in Base64, as `openssl rand -base64 32` makes them; "
          "seals the stored YouTrack tokens and TOTP secrets\n"
          "ORVANE_MCP_SESSION_KEY (required): another 32 random bytes in Base64, made the same way; signs browser "
          "sessions\n"
          "ORVANE_MCP_ADMIN_EMAIL (optional): the account that signs up with this address is the administrator "
          "and gets `/admin`",
          kAbout))
      .arg(Arg("bind_addr")
               .long_name("bind-addr")
               .value_name("BIND_ADDR")
               .help("host:port to bind. Falls back to $ORVANE_MCP_BIND_ADDR, then 0.0.0.0:8080")
               .into(&cli::McpServeArgs::bind_addr))
      .arg(Arg("public_base_url")
               .long_name("public-base-url")
               .value_name("PUBLIC_BASE_URL")
               .help("Public HTTPS base URL every issued OAuth URL anchors on. Required: pass this option or set "
                     "$ORVANE_MCP_PUBLIC_BASE_URL")
               .into(&cli::McpServeArgs::public_base_url))
      .arg(Arg("database_url")
               .long_name("database-url")
               .value_name("DATABASE_URL")
               .help("SQLite database URL for persistent state. Falls back to $ORVANE_MCP_DATABASE_URL, then "
                     "sqlite://orvane-mcp.db")
               .into(&cli::McpServeArgs::database_url))
      .arg(Arg("upstream_allow")
               .long_name("upstream-allow")
               .value_name("NETWORKS")
               .help("Comma-separated CIDR networks (IPv4 or IPv6) where YouTrack instances may be reached "
                     "besides public addresses; link-local ones never are. Falls back to "
                     "$ORVANE_MCP_UPSTREAM_ALLOW")
               .into(&cli::McpServeArgs::upstream_allow))
      .arg(Arg("refresh_grace")
               .long_name("refresh-grace")
               .value_name("SECONDS")
               .range_unsigned(0, static_cast<std::uint64_t>(web::kMaxRefreshGrace.count()))
               .help("How long a rotated refresh token may still be presented by its own client (calls that "
                     "refresh at once, a retry after a lost answer), 0 to 60 seconds; later, or from another "
                     "client, it revokes the grant. Falls back to $ORVANE_MCP_REFRESH_GRACE, then 30")
               .into(&cli::McpServeArgs::refresh_grace));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  // The values are matched to the members by position and share one type, so a swapped pair would
  // still compile and send a value to the wrong setting. Keep this order equal to that of the
  // members of HttpOverrides.
  web::HttpOverrides overrides{std::move(args.bind_addr), std::move(args.public_base_url),
                               std::move(args.database_url), std::move(args.upstream_allow),
                               std::move(args.refresh_grace)};
  web::http::HostedOptions options;
  // A dry run still starts the service and changes nothing but the write mode, to previewed;
  // without it the options keep their defaults.
  if (ctx.dry_run()) options.writes = ::orvane::mcp::catalog::Writes::previewed;
  // The environment is taken from the context and not read from the process here, so a caller can
  // supply its own. The call returns when serving ends or start-up fails.
  return web::http::serve_hosted(std::move(overrides), ctx.env, {}, std::move(options));
}

}  // namespace orvane::commands::mcp_cmd::serve
