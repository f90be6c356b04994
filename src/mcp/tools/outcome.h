// What the project, board and content tools share beyond mcp/tools/answer.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mcp/tools/answer.h"

namespace orvane::mcp::tools {

// An optional argument text as the REST operations take it.
inline std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace orvane::mcp::tools
