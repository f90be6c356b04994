/*
 * Writes a failure as the JSON-RPC error object and builds errors of the two codes the tools fail
 * with, neither carrying data; the message is passed on as given.
 */
#include "mcp/error.h"

#include <nlohmann/json.hpp>

namespace orvane::mcp {

json::Json to_json(const McpError& error) {
  json::Json out = json::Json::object();
  out["code"] = error.code;
  out["message"] = error.message;
  if (error.data) out["data"] = error.data->get();
  return out;
}

}  // namespace orvane::mcp

namespace orvane::mcp::error {

McpError invalid_params(std::string message) { return McpError{kInvalidParams, std::move(message), std::nullopt}; }

McpError internal_error_text(std::string message) {
  return McpError{kInternalError, std::move(message), std::nullopt};
}

}  // namespace orvane::mcp::error
