#include "base/json_room.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>
#include <utility>

namespace orvane::json {

bool Meter::charge(std::size_t bytes) {
  if (refused_) return false;
  held_ += bytes;
  if (room_ == nullptr || held_ <= taken_) return true;
  const std::size_t step = std::max(held_ - taken_, std::min(kRoomStep, taken_));
  if (!(*room_)(step)) {
    refused_ = true;
    return false;
  }
  taken_ += step;
  return true;
}

std::size_t copy_bytes(const Json& value) {
  std::size_t bytes = 0;
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* next = pending.back();
    pending.pop_back();
    bytes += kValueBytes;
    if (next->is_string()) {
      bytes += next->get_ref<const std::string&>().size();
    } else if (next->is_object()) {
      for (auto member = next->begin(); member != next->end(); ++member) {
        bytes += member.key().size();
        pending.push_back(&*member);
      }
    } else if (next->is_array()) {
      for (const Json& element : *next) pending.push_back(&element);
    }
  }
  return bytes;
}

namespace {

// Thrown through the serializer, which has no other way to stop.
struct Refused {};

// Appends to its text, each growth of the text's buffer first taken from
// the meter.
class MeteredText final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  MeteredText(std::string& text, Meter& meter) : text_(text), meter_(meter) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t length) override {
    const std::size_t needed = text_.size() + length;
    if (needed > text_.capacity()) {
      const std::size_t grown = std::max(needed, 2 * text_.capacity());
      if (!meter_.charge(grown - text_.capacity())) throw Refused{};
      text_.reserve(grown);
    }
    text_.append(s, length);
  }

 private:
  std::string& text_;
  Meter& meter_;
};

}  // namespace

Result<std::string> pretty(const Json& value, const Room& room) {
  std::string text;
  Meter meter(&room);
  try {
    nlohmann::detail::serializer<Json> writer(std::make_shared<MeteredText>(text, meter), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(value, true, false, 2);
  } catch (const Refused&) {
    return orvane::fail("the text outgrew the room it was given");
  }
  if (!meter.settle()) return orvane::fail("the text outgrew the room it was given");
  return text;
}

}  // namespace orvane::json
