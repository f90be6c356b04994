// Strict JSON reading and writing over nlohmann::ordered_json (member order is
// kept everywhere). Only the forward declarations of nlohmann are needed here;
// code that inspects values includes <nlohmann/json.hpp> itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::json {

using Json = nlohmann::ordered_json;

// Documents nested deeper than this are refused, so that no reader or writer
// recurses without bound on hostile input.
inline constexpr std::size_t kMaxDepth = 256;

// 1-based line and column (in bytes) of a place in a text.
struct Position {
  std::size_t line = 1;
  std::size_t column = 1;
  bool operator==(const Position&) const = default;
};

// Line and column of the byte at `offset` (the last byte when past the end).
Position position_at(std::string_view text, std::size_t offset);

// One step of a path into a document: a member name or an array index.
struct Step {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;
  bool operator==(const Step&) const = default;
};
using Path = std::vector<Step>;

// "customFields[2].value"; the empty text for the root.
std::string path_text(const Path& path);

// What to do when one object names the same member twice.
enum class Repeats { keep_last, reject };

// One text holding exactly one JSON value (whitespace around it allowed).
// Integers keep their kind: negative ones are signed, others unsigned, and a
// number with a fraction or an exponent is floating point. Errors carry the
// line and column.
Result<Json> parse(std::string_view text, Repeats repeats = Repeats::keep_last);

// A member name that occurred more than once in one object. The parsed value
// keeps the last occurrence.
struct Repeat {
  Path object;          // path of the object that repeated the name
  std::string key;
  Position position;    // just after the repeated name
};

// A parsed text together with every repeated member name, for readers that
// decide per member whether a repeat matters.
struct Document {
  std::unique_ptr<Json> root;
  std::vector<Repeat> repeats;
};
Result<Document> parse_document(std::string_view text);

// Where the value at `path` of `text` ends (its last byte), found by reading
// `text` again; absent when `text` does not hold that path.
std::optional<Position> locate(std::string_view text, const Path& path);

// Two-space indented text: `"name": value`, empty containers as [] and {},
// non-ASCII characters unchanged. Invalid UTF-8 in strings is replaced by
// U+FFFD instead of failing.
std::string pretty(const Json& value);
// The same without any whitespace.
std::string compact(const Json& value);

// Numbers by kind, never wrapped or truncated: a whole number written
// without fraction or exponent that fits the target type, or nothing.
std::optional<std::int64_t> as_int64(const Json& value);
std::optional<std::uint32_t> as_uint32(const Json& value);

// A short description of a value's JSON type for error messages:
// null, boolean `true`, string "abc", integer `5`, floating point `1.5`,
// a list, an object.
std::string describe_found(const Json& value);

// A JSON value kept as received, usable in records without the full nlohmann
// header. Default-constructed it holds null.
class RawValue {
 public:
  RawValue();
  RawValue(const Json& value);  // NOLINT: implicit on purpose, like a value
  RawValue(Json&& value);       // NOLINT
  RawValue(const RawValue& other);
  RawValue(RawValue&& other) noexcept;
  RawValue& operator=(const RawValue& other);
  RawValue& operator=(RawValue&& other) noexcept;
  ~RawValue();

  const Json& get() const;
  Json& get();
  bool is_null() const;

  friend bool operator==(const RawValue& a, const RawValue& b);

 private:
  std::unique_ptr<Json> value_;  // empty means JSON null
};

}  // namespace orvane::json
