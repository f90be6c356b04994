// How the issue tools turn the outcome of a REST operation into their answer:
// the value as pretty JSON, or -32603 carrying the operation's error text.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "client/api_error.h"
#include "client/client.h"
#include "mcp/error.h"
#include "mcp/tools/util.h"

namespace orvane::mcp::tools {

using ToolClient = std::shared_ptr<const client::Client>;
using ToolAnswer = McpResult<std::string>;

template <class T>
ToolAnswer json_or_internal(const api::ApiResult<T>& result) {
  if (!result) return std::unexpected(error::internal_error(result.error()));
  return util::json(*result);
}

// The error of a failed operation as -32603.
inline McpError internal(const api::ApiError& failure) { return error::internal_error(failure); }

}  // namespace orvane::mcp::tools
