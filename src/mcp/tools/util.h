// The text of a tool's successful answer: one JSON document, pretty-printed,
// and the envelope that a write tool answers a dry run with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "client/call_room.h"
#include "mcp/error.h"

namespace orvane::mcp::tools::util {

using JsonValue = ::orvane::json::Json;

// Two-space indented JSON of the value, members in their own order, no line
// break at the end. A value JSON cannot express is -32603 with the writer's
// text. The text is charged to the running call's room (client::current_room)
// as it grows: one that outgrows it is -32603 too.
McpResult<std::string> json(const JsonValue& value);

// The same for a record (or a list of records) of the record framework, the
// value made of it charged the same way.
template <class T>
McpResult<std::string> json(const T& value) {
  const ::orvane::json::Room* room = client::current_room();
  if (!room) return json(::orvane::record::to_value(value));
  auto made = ::orvane::record::to_value(value, *room);
  if (!made) return std::unexpected(error::internal_error_text(made.error().message()));
  return json(*made);
}

// {"dry_run": true, "applied": false, "tool": ..., "args": summary} and, when
// given, "preview" as the last member.
McpResult<std::string> dry_run_envelope_of(std::string_view tool, std::string_view summary,
                                           std::optional<::orvane::json::RawValue> preview);

// The envelope for `args`, summarised afresh with its log_summary.
template <class A>
McpResult<std::string> dry_run_envelope(std::string_view tool, const A& args,
                                        std::optional<::orvane::json::RawValue> preview = std::nullopt) {
  return dry_run_envelope_of(tool, log_summary(args), std::move(preview));
}

}  // namespace orvane::mcp::tools::util
