/*
 * Turns the user's filters into query text by collecting parts in a fixed order and joining them
 * at the end; a sprint without a usable board is the one failure.
 */
#include "client/query.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/text.h"

namespace orvane::query {

Result<std::string> build_query(const std::optional<std::string>& sprint,
                                const std::optional<std::string>& assignee,
                                const std::optional<std::string>& type,
                                const std::optional<std::string>& board, bool include_resolved) {
  std::vector<std::string> parts;
  if (!include_resolved) parts.emplace_back("#Unresolved");

  // An absent or empty assignee means the same as "me", so the query always carries an assignee
  // part.
  if (!assignee || assignee->empty() || *assignee == "me") {
    parts.emplace_back("for:me");
  } else if (*assignee == "unassigned") {
    parts.emplace_back("assignee: unassigned");
  } else {
    parts.push_back(fmt::format("for: {}", *assignee));
  }

  if (type && !type->empty()) parts.push_back(fmt::format("Type: {}", *type));

  if (sprint && !sprint->empty()) {
    std::string_view trimmed = board ? text::trim(*board) : std::string_view{};
    if (trimmed.empty()) {
      return fail("sprint filter requires a board: pass --board or set `config set board <name>`");
    }
    // The doubled braces come out as literal ones: board "Dev" and sprint "Week 3" give "Board
    // Dev: {Week 3}". A board without a sprint adds nothing.
    parts.push_back(fmt::format("Board {}: {{{}}}", trimmed, *sprint));
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

std::string build_apply_sprint_command(const std::string& board, const std::string& sprint) {
  return fmt::format("Board {{{}}} {{{}}}", board, sprint);
}

}  // namespace orvane::query
