/*
 * Renders JSON values as the text of a tool's answer and builds the dry-run envelope, which goes
 * through the same rendering and limit.
 */
#include "mcp/tools/util.h"

#include <exception>

#include <nlohmann/json.hpp>

namespace orvane::mcp::tools::util {

McpResult<std::string> json(const JsonValue& value) {
  try {
    // Without a room for the running call the text is not limited.
    const ::orvane::json::Room* room = client::current_room();
    if (!room) return ::orvane::json::pretty(value);
    auto text = ::orvane::json::pretty(value, *room);
    if (!text) return std::unexpected(error::internal_error_text(text.error().message()));
    return std::move(*text);
  } catch (const std::exception& e) {
    // Standard exceptions from rendering become an error result, so callers need only check that.
    return std::unexpected(error::internal_error_text(e.what()));
  }
}

McpResult<std::string> dry_run_envelope_of(std::string_view tool, std::string_view summary,
                                           std::optional<::orvane::json::RawValue> preview) {
  JsonValue envelope = JsonValue::object();
  envelope["dry_run"] = true;
  envelope["applied"] = false;
  envelope["tool"] = std::string(tool);
  envelope["args"] = std::string(summary);
  // The preview was passed by value, so its JSON can be moved out.
  if (preview) envelope["preview"] = std::move(preview->get());
  return json(envelope);
}

}  // namespace orvane::mcp::tools::util
