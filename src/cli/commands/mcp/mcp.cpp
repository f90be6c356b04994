/*
 * Defines the `mcp` command with its two subcommands and starts the one that was chosen. The
 * parsed arguments arrive as a variant whose active alternative names the subcommand, so run needs
 * no comparison of names: visiting the variant leads straight to serve or stdio, whose status
 * becomes the result.
 */
#include "cli/commands/mcp/mcp.h"

namespace orvane::commands::mcp_cmd {

using grammar::Arg;

// The fallbacks named in the help texts are not applied at this point. An option left out stays an
// empty optional, which lets the code behind each subcommand tell "not given" from a given value.
grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(
      grammar::Command("serve")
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
                   .into(&cli::McpServeArgs::upstream_allow)));
  cmd.subcommand(grammar::Command("stdio")
                     .about("Run the single-identity stdio transport an MCP client launches")
                     .arg(Arg("base_url")
                              .long_name("base-url")
                              .value_name("BASE_URL")
                              .help("YouTrack base URL. Overrides the active instance and $YOUTRACK_BASE_URL")
                              .into(&cli::McpStdioArgs::base_url)));
  // There is no default transport, so a subcommand has to be named; a bare `mcp` shows the help.
  cmd.subcommand_required().help_when_empty();
  cmd.about("Run the Orvane MCP server (web service or stdio transport)");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  // One overload stands for each alternative of McpCommands, and std::visit needs all of them: a
  // new alternative without an overload does not compile. The context goes to stdio alone, which
  // needs it to find credentials.
  struct Visit {
    cli::Context& ctx;
    Status operator()(const cli::McpServeArgs& a) const { return serve(a); }
    Status operator()(const cli::McpStdioArgs& a) const { return stdio(a, ctx); }
  };
  return std::visit(Visit{ctx}, args);
}

}  // namespace orvane::commands::mcp_cmd
