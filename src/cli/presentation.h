// Text shaping for terminal output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::presentation {

// Collapses white space runs to one space and, when the result is longer than
// `width` bytes, cuts it at a character boundary and marks the cut with "...".
std::string compact_text(std::string_view text, std::size_t width);

}  // namespace orvane::presentation
