// How the issue tools turn the outcome of a REST operation into their answer:
// the value as pretty JSON, or -32603 carrying the operation's error text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client/api_error.h"
#include "client/call_room.h"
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
// the members of `made`, the "id" and "idReadable" found in the reply, and
// a "note" beginning with `done` (what was written) saying so. Small and
// bounded (names and ids), it is made outside the call's room, which may
// have just refused the reply.
ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done, util::JsonValue made);
ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done);

// An answer made within the call's room (client::current_room), and
// whether that room refused it, the answer then an error.
struct RoomAnswer {
  ToolAnswer text;
  bool refused = false;
};
template <class T>
RoomAnswer json_within_room(const T& value) {
  const json::Room* room = client::current_room();
  if (!room) return {util::json(value), false};
  bool refused = false;
  const json::Room charged = [&](std::size_t bytes) {
    if ((*room)(bytes)) return true;
    refused = true;
    return false;
  };
  const client::RoomScope scope(&charged);
  ToolAnswer text = util::json(value);
  const bool by_room = refused && !text;
  return {std::move(text), by_room};
}

// A failed operation as -32603, but one that stopped at a write made whose
// reply was too large to read: that write, and the call's writes before
// it, were made, and the call answers so.
ToolAnswer failed(const api::ApiError& failure);

template <class T>
ToolAnswer json_or_internal(const api::ApiResult<T>& result) {
  if (!result) return failed(result.error());
  return util::json(*result);
}

// The answer of a call whose writes were all made but whose answer passed
// the call's room.
ToolAnswer written_unanswered(const client::Client& client);

// The answer of a write tool: as json_or_internal, but a call whose writes
// were made and whose answer passes the call's room is answered as made.
template <class T>
ToolAnswer written_json_or_internal(const client::Client& client, const api::ApiResult<T>& result) {
  if (!result) return failed(result.error());
  RoomAnswer answer = json_within_room(*result);
  if (!answer.refused) return std::move(answer.text);
  return written_unanswered(client);
}

// The error of a failed operation as -32603.
inline McpError internal(const api::ApiError& failure) { return error::internal_error(failure); }

}  // namespace orvane::mcp::tools
