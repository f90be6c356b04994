/*
 * Answers the version tool with the connected server's configuration; the tool's arguments are not
 * used.
 */
#include "mcp/tools/server.h"

#include <nlohmann/json.hpp>

#include "client/api/server.h"

namespace orvane::mcp::tools::server {

ToolAnswer get_server_version(ToolClient client, ServerVersionArgs) {
  return json_or_internal(api::get_server_config(*client));
}

}  // namespace orvane::mcp::tools::server
