/*
 * Shortens text to a byte width, after reducing runs of Unicode white space to single blanks. Both
 * steps walk whole UTF-8 characters, so a cut does not split one.
 */
#include "cli/presentation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvane::presentation {
namespace {

// Byte length of the UTF-8 character starting at `i` (1 for an invalid byte).
std::size_t char_length(std::string_view s, std::size_t i) {
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  return static_cast<std::size_t>(pos) - i;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    int32_t end = static_cast<int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), end, static_cast<int32_t>(text.size()), c);
    // A negative `c` marks ill-formed input, which is copied through unchanged.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // The blank is written only once another character follows, which drops white space at the
      // end; the test for an empty `out` drops it at the start.
      pending_space = !out.empty();
    } else {
      if (pending_space) out += ' ';
      pending_space = false;
      out.append(text.substr(i, static_cast<std::size_t>(end) - i));
    }
    i = static_cast<std::size_t>(end);
  }
  return out;
}

}  // namespace

std::string compact_text(std::string_view text, std::size_t width) {
  std::string collapsed = collapse_white_space(text);
  if (collapsed.size() <= width) return collapsed;
  std::string out;
  out.reserve(width);
  std::size_t i = 0;
  if (width > 3) {
    while (i < collapsed.size()) {
      std::size_t len = char_length(collapsed, i);
      // Three bytes are kept free for the marker: "hello world" at width 8 stops after five bytes
      // and gives "hello...".
      if (i + len > width - 3) break;
      i += len;
    }
    out.append(collapsed, 0, i);
    out += "...";
    return out;
  }
  // Too narrow for the marker: keep `width` whole characters.
  for (std::size_t kept = 0; kept < width && i < collapsed.size(); ++kept) i += char_length(collapsed, i);
  out.append(collapsed, 0, i);
  return out;
}

}  // namespace orvane::presentation
