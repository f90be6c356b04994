#include "base/secret.h"

#include <string.h>

namespace orvane {

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void Secret::replace(std::string text) {
  wipe();
  text_ = std::move(text);
}

void Secret::wipe() noexcept {
  // The whole buffer, not only the used part: shorter texts may have lived there.
  explicit_bzero(text_.data(), text_.capacity());
  text_.clear();
}

}  // namespace orvane
