// Secret text (tokens, keys, passwords): the bytes are wiped when the value is
// released or replaced, copies are explicit, and the text is reachable only
// through expose().
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Overwrites the whole buffer of `text` (shorter texts may have lived there
// too), then empties it.
void wipe_text(std::string& text) noexcept;

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  ~Secret() { wipe(); }

  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  // An independent copy; spelled out so no copy happens by accident.
  Secret clone() const { return Secret(text_); }

  // Wipes the current text, then holds `text`.
  void replace(std::string text);

  std::string_view expose() const { return text_; }
  bool empty() const { return text_.empty(); }
  std::size_t size() const { return text_.size(); }

 private:
  void wipe() noexcept;
  std::string text_;
};

}  // namespace orvane
