/*
 * Builds error chains by inserting each new phrase at the front, so that joining them in order
 * reads from outermost context to root cause.
 */
#include "base/error.h"

#include <system_error>

namespace orvane {

Error::Error(std::string message) { chain_.push_back(std::move(message)); }

Error Error::context(std::string phrase) && {
  chain_.insert(chain_.begin(), std::move(phrase));
  return std::move(*this);
}

Error Error::context(std::string phrase) const& {
  Error copy = *this;
  return std::move(copy).context(std::move(phrase));
}

Error Error::caused_by(std::string message, Error cause) {
  // Extending the cause itself, not a new error, keeps its typed detail.
  return std::move(cause).context(std::move(message));
}

std::string errno_text(int code) { return std::error_code(code, std::generic_category()).message(); }

std::string Error::to_string() const {
  std::string out;
  for (const auto& m : chain_) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

}  // namespace orvane
