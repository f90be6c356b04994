// The help line the `work` writes share.
#pragma once

#include <string_view>

namespace orvane::commands::work {

inline constexpr std::string_view kEnvelopeHelp = "Emit a JSON envelope describing the action instead of a status line";

}  // namespace orvane::commands::work
