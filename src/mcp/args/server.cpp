/*
 * Gives the server version record, whose only member is dry_run, an argument table without entries
 * and an empty log summary, then registers it.
 */
#include "mcp/args/server.h"

#include "mcp/args/arg_table.h"

namespace orvane::mcp::tools::server {

using args_detail::describe;

constexpr auto arg_table(record::Of<ServerVersionArgs>) {
  using args_detail::DryRun;
  return args_detail::table<ServerVersionArgs>("ServerVersionArgs", "", DryRun::hidden);
}

std::string log_summary(const ServerVersionArgs&) { return {}; }

}  // namespace orvane::mcp::tools::server

ORVANE_TOOL_ARGS(orvane::mcp::tools::server::ServerVersionArgs);
