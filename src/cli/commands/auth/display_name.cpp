/*
 * Adds the full name only when it is present and not empty, so empty parentheses never appear.
 */
#include "cli/commands/auth/display_name.h"

#include <fmt/format.h>

namespace orvane::commands::auth {

std::string display_name(std::string_view login, const std::optional<std::string>& full_name) {
  if (full_name && !full_name->empty()) return fmt::format("{} ({})", login, *full_name);
  return std::string(login);
}

}  // namespace orvane::commands::auth
