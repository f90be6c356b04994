#include <utility>

#include "cli/commands/mcp/mcp.h"
#include "mcp/config.h"
#include "mcp/hosted.h"

namespace orvane::commands::mcp_cmd {

Status serve(const cli::McpServeArgs& args) {
  ::orvane::mcp::config::HttpOverrides overrides{args.bind_addr, args.public_base_url, args.database_url};
  return ::orvane::mcp::serve_http(std::move(overrides));
}

}  // namespace orvane::commands::mcp_cmd
