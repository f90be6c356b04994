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

// Counts what is written, keeping none of it, each piece first taken from
// the meter when there is one.
class CountedText final : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit CountedText(Meter* meter) : meter_(meter) {}
  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char*, std::size_t length) override {
    if (meter_ && !meter_->charge(length)) throw Refused{};
    length_ += length;
  }
  std::size_t length() const { return length_; }

 private:
  Meter* meter_;
  std::size_t length_ = 0;
};

// As Json::dump writes it, the indent of pretty() or none (compact()).
void write(const Json& value, bool indented, nlohmann::detail::output_adapter_t<char> out) {
  nlohmann::detail::serializer<Json> writer(std::move(out), ' ', Json::error_handler_t::replace);
  writer.dump(value, indented, false, indented ? 2 : 0);
}

// The text of `length` counted bytes, written into one string of that
// length: no buffer grown by doubling, its old block beside the new one.
std::string written(const Json& value, bool indented, std::size_t length) {
  std::string text;
  text.reserve(length);
  write(value, indented, nlohmann::detail::output_adapter<char>(text));
  return text;
}

Result<std::string> outgrown() { return orvane::fail("the text outgrew the room it was given"); }

}  // namespace

Result<std::string> pretty(const Json& value, const Room& room) {
  Meter meter(&room);
  auto counted = std::make_shared<CountedText>(&meter);
  try {
    write(value, true, counted);
  } catch (const Refused&) {
    return outgrown();
  }
  const std::size_t length = counted->length();
  if (!meter.charge(heap_block(length + 1) - length)) return outgrown();
  return written(value, true, length);
}

Result<std::string> compact(const Json& value, const Room& room) {
  auto counted = std::make_shared<CountedText>(nullptr);
  write(value, false, counted);
  const std::size_t length = counted->length();
  if (!room(heap_block(length + 1))) return outgrown();
  return written(value, false, length);
}

}  // namespace orvane::json
