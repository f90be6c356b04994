#include "cli/commands/mcp/serve.h"

#include <utility>

#include "cli/context.h"
#include "web/http/app_state.h"
#include "web/http/hosted.h"

namespace orvane::commands::mcp_cmd::serve {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Start the multi-user HTTP web service (OAuth 2.1 + per-user `/mcp`)")
      .arg(Arg("bind_addr")
               .long_name("bind-addr")
               .value_name("BIND_ADDR")
               .help("host:port to bind. Falls back to $ORVANE_MCP_BIND_ADDR, then 0.0.0.0:8080")
               .into(&cli::McpServeArgs::bind_addr))
      .arg(Arg("public_base_url")
               .long_name("public-base-url")
               .value_name("PUBLIC_BASE_URL")
               .help("Public HTTPS base URL every issued OAuth URL anchors on. Falls back to "
                     "$ORVANE_MCP_PUBLIC_BASE_URL (required if neither is set)")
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
               .into(&cli::McpServeArgs::upstream_allow));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  web::HttpOverrides overrides{std::move(args.bind_addr), std::move(args.public_base_url),
                               std::move(args.database_url), std::move(args.upstream_allow)};
  return web::http::serve_hosted(std::move(overrides), ctx.env);
}

}  // namespace orvane::commands::mcp_cmd::serve
