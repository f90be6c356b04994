// The help lines the `project fields` sub-commands share.
#pragma once

#include <string_view>

namespace orvane::commands::project::fields {

inline constexpr std::string_view kTableJson = "Emit JSON instead of a table";
inline constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

}  // namespace orvane::commands::project::fields
