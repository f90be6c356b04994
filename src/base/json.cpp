/*
 * Turns offsets and paths into text for messages, writes values out, narrows numbers with range
 * checks, and holds a JSON value behind a pointer. RawValue represents null as an empty pointer,
 * which its accessors and comparison hide from callers.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

namespace orvane::json {

Position position_at(std::string_view text, std::size_t offset) {
  if (text.empty()) return {};
  if (offset >= text.size()) offset = text.size() - 1;
  Position p;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = offset - line_start + 1;
  return p;
}

std::string path_text(const Path& path) {
  std::string out;
  for (const Step& s : path) {
    if (s.is_index) {
      out += fmt::format("[{}]", s.index);
    } else {
      // The dot goes only between steps, and never before an index: "[0].id".
      if (!out.empty()) out += '.';
      out += s.key;
    }
  }
  return out;
}

std::string pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::int64_t> as_int64(const Json& value) {
  // Tested first because is_number_integer() is also true for unsigned values, and reading a large
  // one as signed would wrap.
  if (value.is_number_unsigned()) {
    auto u = value.get<Json::number_unsigned_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<Json::number_integer_t>();
  return std::nullopt;
}

std::optional<std::uint32_t> as_uint32(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<Json::number_unsigned_t>();
    if (u > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(u);
  }
  // A signed kind need not be negative: a value built in code from the int 5 lands here and fits.
  if (value.is_number_integer()) {
    auto i = value.get<Json::number_integer_t>();
    if (i < 0 || i > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

RawValue::RawValue() = default;
RawValue::RawValue(const Json& value)
    : value_(value.is_null() ? nullptr : std::make_unique<Json>(value)) {}
RawValue::RawValue(Json&& value)
    : value_(value.is_null() ? nullptr : std::make_unique<Json>(std::move(value))) {}
RawValue::RawValue(const RawValue& other)
    : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}
RawValue::RawValue(RawValue&& other) noexcept = default;
RawValue& RawValue::operator=(const RawValue& other) {
  if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
  return *this;
}
RawValue& RawValue::operator=(RawValue&& other) noexcept = default;
// Defaulted here, where Json is a complete type, as deleting through the unique_ptr requires.
RawValue::~RawValue() = default;

const Json& RawValue::get() const {
  static const Json null_value;
  return value_ ? *value_ : null_value;
}

// The caller needs an object to change, so an absent value is first allocated as null; is_null()
// therefore checks both forms.
Json& RawValue::get() {
  if (!value_) value_ = std::make_unique<Json>();
  return *value_;
}

bool RawValue::is_null() const { return !value_ || value_->is_null(); }

bool operator==(const RawValue& a, const RawValue& b) { return a.get() == b.get(); }

}  // namespace orvane::json
