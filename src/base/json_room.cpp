#include "base/json_room.h"

#include <algorithm>
#include <array>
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

namespace {

// The heap a copied std::string's text takes: none for a short one, kept in
// place, else a block of its own size.
constexpr std::size_t text_block(std::size_t length) { return length < 16 ? 0 : heap_block(length + 1); }

// The name's half of a member's place (a value's place is in kValueBytes).
constexpr std::size_t kMemberNameBytes = 32;

}  // namespace

std::size_t copy_bytes(const Json& value) {
  auto own = [](const Json& v) {
    return kValueBytes + (v.is_string() ? text_block(v.get_ref<const std::string&>().size()) : 0);
  };
  std::size_t bytes = own(value);
  // The containers being walked, one a level: a wide one is not listed
  // whole, which would take more than its pointers again.
  struct Level {
    Json::const_iterator at, end;
    bool members;
  };
  std::vector<Level> walking;
  auto enter = [&](const Json& v) {
    if (v.is_structured() && !v.empty()) walking.push_back(Level{v.cbegin(), v.cend(), v.is_object()});
  };
  enter(value);
  while (!walking.empty()) {
    Level& level = walking.back();
    if (level.at == level.end) {
      walking.pop_back();
      continue;
    }
    if (level.members) bytes += kMemberNameBytes + text_block(level.at.key().size());
    const Json& next = *level.at++;
    bytes += own(next);
    enter(next);
  }
  return bytes;
}

void dismantle(Json& value) {
  // The containers being emptied, from the root down; a tree deeper than a
  // parse allows is left to the destructor below that.
  std::array<Json*, kMaxDepth + 2> levels{};
  std::size_t depth = 0;
  levels[depth++] = &value;
  while (depth > 0) {
    Json& top = *levels[depth - 1];
    Json* last = nullptr;
    if (top.is_array() && !top.empty()) {
      last = &top.get_ref<Json::array_t&>().back();
    } else if (top.is_object() && !top.empty()) {
      last = &static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>()).back().second;
    } else {
      --depth;  // empty: its container frees it
      continue;
    }
    if (last->is_structured() && !last->empty() && depth < levels.size()) {
      levels[depth++] = last;
    } else if (top.is_array()) {
      top.get_ref<Json::array_t&>().pop_back();
    } else {
      static_cast<Json::object_t::Container&>(top.get_ref<Json::object_t&>()).pop_back();
    }
  }
  value = nullptr;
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
