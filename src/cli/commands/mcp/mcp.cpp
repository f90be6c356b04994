#include "cli/commands/mcp/mcp.h"

namespace orvane::commands::mcp_cmd {

using grammar::Arg;

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("stdio")
                     .about("Run the single-identity stdio transport an MCP client launches")
                     .arg(Arg("base_url")
                              .long_name("base-url")
                              .value_name("BASE_URL")
                              .help("YouTrack base URL. Overrides the active instance and $YOUTRACK_BASE_URL")));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Run the Orvane MCP server (web service or stdio transport)");
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (matches.subcommand_name() == "stdio") {
    cli::McpStdioArgs args;
    ORVANE_TRY_ASSIGN(args.base_url, sub->get_one("base_url"));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return std::visit([&](const cli::McpStdioArgs& a) { return stdio(a, config, instance, ctx); }, args);
}

}  // namespace orvane::commands::mcp_cmd
