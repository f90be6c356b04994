// YouTrack search queries and commands built from the user's filters.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace orvane::query {

// The issue search query for the given filters, parts joined by one space:
// "#Unresolved" (unless resolved issues are included), the assignee part,
// "Type: {}", "Board {}: {{sprint}}". A sprint needs a non-blank board.
Result<std::string> build_query(const std::optional<std::string>& sprint,
                                const std::optional<std::string>& assignee,
                                const std::optional<std::string>& type,
                                const std::optional<std::string>& board, bool include_resolved);

// "Board {board} {sprint}", both names in literal braces.
std::string build_apply_sprint_command(const std::string& board, const std::string& sprint);

}  // namespace orvane::query
