#include <utility>

#include "cli/commands/mcp/mcp.h"
#include "web/http/app_state.h"
#include "web/http/hosted.h"

namespace orvane::commands::mcp_cmd {

Status serve(const cli::McpServeArgs& args) {
  web::HttpOverrides overrides{args.bind_addr, args.public_base_url, args.database_url, args.upstream_allow};
  return web::http::serve_hosted(std::move(overrides));
}

}  // namespace orvane::commands::mcp_cmd
