/*
 * Collects key=value pieces through chained calls and joins them in call order when finish is
 * called.
 */
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::util {

Summary& Summary::add(std::string_view key, std::string_view value) {
  std::string piece;
  piece.reserve(key.size() + 1 + value.size());
  piece.append(key).append("=").append(value);
  pieces_.push_back(std::move(piece));
  return *this;
}

Summary& Summary::opt(std::string_view key, const std::optional<std::string>& value) {
  return value ? add(key, *value) : *this;
}

Summary& Summary::opt(std::string_view key, std::optional<std::uint32_t> value) {
  return value ? add(key, std::to_string(*value)) : *this;
}

// Only absence drops the piece; a false that was sent still appears, as in "create=false".
Summary& Summary::opt(std::string_view key, std::optional<bool> value) {
  return value ? flag(key, *value) : *this;
}

Summary& Summary::opt(std::string_view key, std::optional<std::size_t> count) {
  return count ? add(key, std::to_string(*count)) : *this;
}

Summary& Summary::flag(std::string_view key, bool condition) {
  return add(key, condition ? "true" : "false");
}

// Leaves the pieces in place, so it can be called repeatedly; without pieces the result is empty.
std::string Summary::finish() const {
  std::string out;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    // Separates before each piece but the first, avoiding a trailing blank.
    if (i > 0) out += ' ';
    out += pieces_[i];
  }
  return out;
}

}  // namespace orvane::mcp::tools::util
