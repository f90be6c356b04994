#include "cli/commands/mcp/mcp.h"

#include <utility>

namespace orvane::commands::mcp_cmd {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  add_subcommands(cmd, Subcommands{});
  cmd.subcommand_required().help_when_empty();
  cmd.about("Run the Orvane MCP server (web service or stdio transport)");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) { return run_selected(Subcommands{}, std::move(args), ctx); }

}  // namespace orvane::commands::mcp_cmd
