// How the issue tools turn the outcome of a REST operation into their answer:
// the value as pretty JSON, or -32603 carrying the operation's error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client/api_error.h"
#include "client/client.h"
#include "mcp/error.h"
#include "mcp/tools/util.h"

namespace orvane::mcp::tools {

using ToolClient = std::shared_ptr<const client::Client>;
using ToolAnswer = McpResult<std::string>;

// The reply of a write that was made but was too large to read, if that is
// how `failure` ended the operation.
inline const client::ClientError::Unread* unread_write(const api::ApiError& failure) {
  const client::ClientError* client = failure.as_client();
  return client ? client->as_unread() : nullptr;
}

// The answer of a call whose write was made but whose reply was too large
// to read, which must not be taken for a failure and repeated: "ok" true,
// the members of `made`, the "id" and "idReadable" the reply began with,
// and a "note" beginning with `done` (what was written) saying so.
ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done, util::JsonValue made);
ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done);

// A failed operation as -32603, but one that stopped at a write made whose
// reply was too large to read: that write, and the call's writes before
// it, were made, and the call answers so.
ToolAnswer failed(const api::ApiError& failure);

template <class T>
ToolAnswer json_or_internal(const api::ApiResult<T>& result) {
  if (!result) return failed(result.error());
  return util::json(*result);
}

// The error of a failed operation as -32603.
inline McpError internal(const api::ApiError& failure) { return error::internal_error(failure); }

}  // namespace orvane::mcp::tools
