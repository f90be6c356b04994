/*
 * Splits header values at ',' and ';' as views, copying only the lower-cased result.
 */
#include "base/media_type.h"

#include "base/text.h"

namespace orvane::media_type {

std::string essence(std::string_view value) {
  return text::ascii_lower(text::trim_blanks(value.substr(0, value.find(';'))));
}

std::vector<std::string> accepted(std::string_view accept) {
  std::vector<std::string> out;
  // "a,,b" gives three entries, the middle one empty; "a," gives just one.
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    out.push_back(essence(accept.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace orvane::media_type
