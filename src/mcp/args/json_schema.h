// Small builders for the flat JSON Schema (draft 2020-12) documents that
// describe tool arguments: one property per member, each of a fixed value
// kind, and the canonical member order a schema generator writes.
#pragma once

#include <span>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace orvane::mcp::schema {

inline constexpr std::string_view kDraft202012 = "https://json-schema.org/draft/2020-12/schema";

// The value kinds a property may have.
enum class Kind {
  string,
  optional_string,
  string_list,
  optional_string_list,
  uint32,
  optional_uint32,
  optional_int64,
  optional_bool,
};

// Optional kinds accept null, default to null and are never required.
constexpr bool is_optional(Kind kind) {
  return kind != Kind::string && kind != Kind::string_list && kind != Kind::uint32;
}

// The property schema of one kind; an empty description is left out.
json::Json property(Kind kind, std::string_view description);

struct Member {
  std::string_view name;
  Kind kind;
  std::string_view description;  // empty: none
};

// An object schema with one property per member in the given order, the
// required members listed in that order ("required" left out when none),
// "title", "$schema" and, when not empty, a root "description".
json::Json object_schema(std::string_view title, std::string_view description,
                         std::span<const Member> members);

// `schema` with the members of it and of every schema inside it in the order
// "$schema", "title", "description", "type", "format", "properties" (those
// present), then the rest as they were added, "$defs" last. Entries of
// "properties" and "$defs" keep their own order.
json::Json ordered(const json::Json& schema);

// `object` without `key`, its last member moved into the place of the removed
// one (the removal of an insertion-ordered map that does not shift members).
json::Json swap_removed(const json::Json& object, std::string_view key);

// The document sent to clients: the root must be an object schema; its
// "title" and then its "description" are removed with `swap_removed`.
Result<json::Json> publish(const json::Json& schema);

}  // namespace orvane::mcp::schema
