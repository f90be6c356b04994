/*
 * Erases text with explicit_bzero, which the compiler may not optimise away.
 */
#include "base/secret.h"

#include <string.h>

namespace orvane {

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    // A move may copy short text, leaving its bytes in the source.
    other.wipe();
  }
  return *this;
}

void Secret::replace(std::string text) {
  wipe();
  text_ = std::move(text);
}

void wipe_text(std::string& text) noexcept {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

void Secret::wipe() noexcept { wipe_text(text_); }

}  // namespace orvane
