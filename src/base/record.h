// Records described once by a table of their members. The same table drives
// decoding from JSON text, decoding from an in-memory JSON value and writing,
// so the three can never disagree.
//
// A record type declares its table beside its definition, found by ADL:
//
//   struct Tag { std::string id; std::string name; };
//   constexpr auto describe(record::Of<Tag>) {
//     using namespace record;
//     return schema<Tag>("Tag", field("id", &Tag::id, null_empty),
//                               field("name", &Tag::name, null_empty));
//   }
//
// and its source file instantiates the routes it needs with the macros of
// base/record_codec.h. Callers need only this header.
//
// Reading rules, for every record: members matched by exact name in any order;
// undeclared members skipped whatever they hold; a declared member given twice
// (text route) is an error; a missing required member is an error naming the
// first one in declaration order; other missing members keep their default
// (std::optional members are absent); null is absent for std::optional
// members, the empty value for `null_empty` members and an error otherwise;
// numbers must be whole and in range; a JSON array may stand for a record, its
// elements being the members in declaration order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_room.h"

namespace orvane::record {

// The argument by which `describe` is found for a type.
template <class T>
struct Of {};

// Member flags, combined with |.
enum Flag : unsigned {
  none = 0,
  required = 1u << 0,     // missing is a decode error
  null_empty = 1u << 1,   // JSON null reads as the empty text, list, 0 or false
  omit_empty = 1u << 2,   // not written when the text or list is empty
  omit_absent = 1u << 3,  // std::optional: not written when absent (else null)
  write_only = 1u << 4,   // never read: skipped like an unknown member, and it
                          // takes no place in the array form
};
using Flags = unsigned;

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;
  std::string_view name;
  M C::*ptr;
  Flags flags = none;
  // Dotted path of the value a leniently filled record takes (see `fill`);
  // empty means the member's own name.
  std::string_view source = {};
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view name, M C::*ptr, Flags flags = none) {
  return Field<C, M>{name, ptr, flags, {}};
}

// A member of a leniently filled record, taken from `source` ("field.name").
template <class C, class M>
constexpr Field<C, M> from_path(std::string_view name, M C::*ptr, std::string_view source,
                                Flags flags = none) {
  return Field<C, M>{name, ptr, flags, source};
}

template <class C, class... Fs>
struct Schema {
  using Class = C;
  std::string_view name;
  std::tuple<Fs...> fields;
};

template <class C, class... Fs>
constexpr Schema<C, Fs...> schema(std::string_view name, Fs... fields) {
  return Schema<C, Fs...>{name, std::tuple<Fs...>{fields...}};
}

// A record chosen by its "$type" member among known alternatives, with an
// unknown tag giving the variant's last alternative (which holds nothing and
// is written as {"$type": "Unknown"}).
template <class A>
struct Alternative {
  using Type = A;
  std::string_view tag;
};

template <class A>
constexpr Alternative<A> alternative(std::string_view tag) {
  return Alternative<A>{tag};
}

template <class C, class V, class... As>
struct TaggedSchema {
  using Class = C;
  using Variant = V;
  std::string_view name;
  V C::*ptr;
  std::tuple<As...> alternatives;
};

template <class C, class V, class... As>
constexpr TaggedSchema<C, V, As...> tagged(std::string_view name, V C::*ptr, As... alternatives) {
  return TaggedSchema<C, V, As...>{name, ptr, std::tuple<As...>{alternatives...}};
}

// Attached to every decode error: where decoding stopped. `path` is empty for
// the root; `position` exists on the text route only.
struct DecodeFailure {
  std::string path;
  std::optional<json::Position> position;
};

// The routes. T is a record or a std::vector of records; each record's module
// instantiates the routes that apply to it.
template <class T>
Result<T> decode(std::string_view json_text);
template <class T>
Result<T> decode_value(const json::Json& value);
template <class T>
json::Json to_value(const T& record);
// The same, what is built (the text's tree, the record: each record and list
// element its size, each copied text and value its bytes; the value made of
// a record) first taken from `room`; a refusal fails the route.
template <class T>
Result<T> decode(std::string_view json_text, const json::Room& room);
// The same, adding to `spare` what it took of `room` that is no longer held
// once it returns: the text's tree, freed by then, and what its count of the
// record took ahead of it; so that the room's owner may give it back while
// the record lives on.
template <class T>
Result<T> decode(std::string_view json_text, const json::Room& room, std::size_t& spare);
template <class T>
Result<json::Json> to_value(const T& record, const json::Room& room);
template <class T>
Result<T> decode_value(const json::Json& value, const json::Room& room);
// Pretty JSON text (two-space indentation) of the record.
template <class T>
std::string encode(const T& record);
// A record filled leniently from a value: each text member takes the string
// at its source path (else ""), each flag is true only for the boolean true.
// Never fails.
template <class T>
T fill(const json::Json& value);
// The same, each record and copied text first taken from `room`; a refusal
// fails it.
template <class T>
Result<T> fill(const json::Json& value, const json::Room& room);

}  // namespace orvane::record
