// The server version tool.
#pragma once

#include "mcp/args/server.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::server {

// The connected server's version and build, as it reports them.
ToolAnswer get_server_version(ToolClient client, ServerVersionArgs args);

}  // namespace orvane::mcp::tools::server
