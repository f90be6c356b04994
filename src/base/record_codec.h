// The engine behind base/record.h. Only source files that instantiate a
// record's routes include this header (it pulls in nlohmann/json.hpp):
//
//   ORVANE_RECORD_ROUTES(models::Issue)   // decode, decode_value, to_value, encode
//   ORVANE_RECORD_INPUT(models::CommandAssist)
//   ORVANE_RECORD_OUTPUT(models::IssueLinkSummary)
//   ORVANE_RECORD_FILL(models::VcsProcessor)     // fill (leniently filled records)
//
// each for the record and for std::vector of it.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/record.h"

namespace orvane::record::detail {

using json::Json;

// One step of the path being decoded; keys point into the value being read.
struct StepView {
  std::string_view key;
  std::size_t index = 0;
  // Tells which of the two above counts: a list step leaves the key empty, and an object step
  // leaves the index 0.
  bool is_index = false;
};

// Decoding state: the path, the repeated names of the text route, what the
// record built is charged to (if anything) and the first failure.
class Ctx {
 public:
  // Both pointers are borrowed and must outlive the context. Without repeats no member is ever
  // found to be repeated, as on the value route, and without a meter each charge succeeds.
  explicit Ctx(const std::vector<json::Repeat>* repeats, json::Meter* meter = nullptr)
      : repeats_(repeats), meter_(meter) {}

  // `bytes` more of the record built; a refusal is the decode's failure.
  bool charge(std::size_t bytes) {
    // The tests run left to right: no meter passes at once, and only a refused charge reaches
    // fail, which returns false. Callers can therefore return or test the result as they do a
    // reader's.
    return meter_ == nullptr || meter_->charge(bytes) || fail("the record outgrew the room it was given");
  }
  // read_root calls this after the whole record is read, when each step has been popped, so a
  // failure here is reported for the root.
  bool settle() { return meter_ == nullptr || meter_->settle() || fail("the record outgrew the room it was given"); }

  // The view is kept, not the text, so the key must stay alive and unmoved until the matching pop.
  void push(std::string_view key) { path_.push_back(StepView{key, 0, false}); }
  void push(std::size_t index) { path_.push_back(StepView{{}, index, true}); }
  void pop() { path_.pop_back(); }

  // Did the object at the current path name `key` more than once?
  const json::Repeat* repeated(std::string_view key) const;

  // The three return false in each case, so a reader can end with "return ctx.fail(...)". A later
  // call overwrites the earlier failure, which is why readers must stop at the first false.
  bool fail(std::string message);
  bool fail_at(std::string message, json::Position position);
  bool fail_type(const Json& found, std::string_view expected);

  // The failure as an Error; `text` is the source of the text route, read
  // again within `room` when one is given to place the failure.
  Error error(const std::string_view* text, const json::Room* room = nullptr) const;

 private:
  const std::vector<json::Repeat>* repeats_;
  json::Meter* meter_;
  std::vector<StepView> path_;
  std::string message_;
  // Copied from path_ at the moment of failure, because the guards pop path_ back to empty while
  // the readers return, before error() is called.
  json::Path failed_at_;
  // Set by fail_at alone; when it is empty, error() finds the place from failed_at_ if it has the
  // text.
  std::optional<json::Position> position_;
};

class PathGuard {
 public:
  // K must be a std::string_view or an index. A std::string would be copied into the parameter,
  // and the view pushed from it would dangle once this constructor returned; hence the explicit
  // views at the calls.
  template <class K>
  PathGuard(Ctx& ctx, K key) : ctx_(ctx) {
    ctx_.push(key);
  }
  // Runs on each way out of a reader, early returns included, so pushes and pops stay paired.
  ~PathGuard() { ctx_.pop(); }
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;

 private:
  Ctx& ctx_;
};

// Leaf readers (record.cpp).
bool read_text(const Json& v, std::string& out, Ctx& ctx, bool null_empty);
bool read_int64(const Json& v, std::int64_t& out, Ctx& ctx);
bool read_uint32(const Json& v, std::uint32_t& out, Ctx& ctx, bool null_empty);
bool read_bool(const Json& v, bool& out, Ctx& ctx, bool null_empty);
std::string expected_record(std::string_view name);
std::string expected_tagged(std::string_view name);
std::string length_message(std::size_t found, std::string_view record, std::size_t members);

// Lenient lookups (record.cpp): the value at a dotted path, or null.
const Json* at_path(const Json& v, std::string_view dotted);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// True when a `describe` taking Of<T> can be found, which argument-dependent lookup does in the
// namespace of T. It must be declared before the routes are instantiated for T.
template <class T>
concept Described = requires { describe(Of<T>{}); };

template <class S>
struct is_tagged : std::false_type {};
template <class C, class V, class... As>
struct is_tagged<TaggedSchema<C, V, As...>> : std::true_type {};

// Evaluated at compile time, so `describe` must be constexpr; the readers and writers below take
// their tables from this one constant.
template <class T>
inline constexpr auto schema_of = describe(Of<T>{});

template <class T>
constexpr bool tagged_record = is_tagged<std::remove_cvref_t<decltype(schema_of<T>)>>::value;

// For plain records only: a tagged record's table has alternatives and no `fields`.
template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(schema_of<T>.fields)>>;

// Member names must be unique within a record.
template <class T>
constexpr bool unique_names() {
  constexpr std::size_t n = field_count<T>;
  std::array<std::string_view, n> names{};
  std::apply([&](const auto&... f) {
    std::size_t i = 0;
    ((names[i++] = f.name), ...);
  }, schema_of<T>.fields);
  for (std::size_t i = 0; i < n; ++i) {
    // Starting at i + 1 compares each pair once and never a name with itself. The quadratic cost
    // falls on the compiler, since the result is used in static_assert.
    for (std::size_t j = i + 1; j < n; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

// Declared ahead because the readers are mutually recursive: read_value leads to read_record, and
// its field readers call read_value again for each member.
template <class T>
bool read_value(const Json& v, T& out, Ctx& ctx, Flags flags);
template <class T>
Json write_value(const T& value, json::Meter* meter);

// Walks the members the JSON holds and looks each one up in the table, so their order does not
// matter. A second pass over the table then finds required members that were not seen. A declared
// member missing from the JSON is not touched and keeps the value `out` came with.
template <class T>
bool read_fields_object(const Json& v, T& out, Ctx& ctx) {
  constexpr auto& s = schema_of<T>;
  constexpr std::size_t n = field_count<T>;
  std::array<bool, n> seen{};
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const Json& value = it.value();
    bool ok = true;
    // Returns whether the member was recognised, not whether it was read: the outcome goes to
    // `ok`. The fold below stops at the first true, and a member no field claims leaves `ok` true
    // and is skipped.
    auto try_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      const auto& f = std::get<I>(s.fields);
      if ((f.flags & write_only) != 0 || f.name != key) return false;
      seen[I] = true;
      // Must come before the guard pushes the key, because the lookup compares the current path
      // with that of the enclosing object. Only declared members get here, so an undeclared one
      // may be repeated freely.
      if (const json::Repeat* r = ctx.repeated(key)) {
        ok = ctx.fail_at(fmt::format("repeated member `{}`", key), r->position);
        return true;
      }
      PathGuard guard(ctx, std::string_view(key));
      ok = read_value(value, out.*(f.ptr), ctx, f.flags);
      return true;
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (try_field(std::integral_constant<std::size_t, I>{}) || ...);
    }(std::make_index_sequence<n>{});
    if (!ok) return false;
  }
  bool ok = true;
  // The fold stops at the first missing member, which makes the error name the first in
  // declaration order.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto check = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      const auto& f = std::get<J>(s.fields);
      if (!seen[J] && (f.flags & required) != 0 && (f.flags & write_only) == 0) {
        ok = ctx.fail(fmt::format("missing member `{}`", f.name));
        return true;
      }
      return false;
    };
    (check(std::integral_constant<std::size_t, I>{}) || ...);
  }(std::make_index_sequence<n>{});
  return ok;
}

// The array form: elements are the readable members in declaration order,
// starting at element `first` (1 after a variant's tag).
template <class T>
bool read_fields_array(const Json& v, T& out, Ctx& ctx, std::size_t first) {
  constexpr auto& s = schema_of<T>;
  constexpr std::size_t n = field_count<T>;
  // Members that are never read take no element, so the length is checked against this count
  // rather than the size of the table.
  std::size_t readable = 0;
  std::apply([&](const auto&... f) { ((readable += (f.flags & write_only) == 0 ? 1 : 0), ...); },
             s.fields);
  // Needs v.size() >= first, or the subtraction would wrap. read_record passes 0, and read_tagged
  // turns away an empty list before passing 1. For ["x", 5, 6] with first = 1, two members are
  // given.
  const std::size_t given = v.size() - first;
  if (given > readable) return ctx.fail(length_message(given, s.name, readable));
  std::size_t next = first;
  bool ok = true;
  // Returning true stops the fold, so here it means failure. With a required member, a write-only
  // one and a plain one, [5] fills the first and leaves the last at its default, [] fails with
  // length 0, and [5, 6, 7] has already failed above, as only two are readable.
  auto one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& f = std::get<I>(s.fields);
    // Leaves `next` where it is, so the element goes to the following readable member.
    if ((f.flags & write_only) != 0) return false;
    if (next < v.size()) {
      PathGuard guard(ctx, next);
      ok = read_value(v[next], out.*(f.ptr), ctx, f.flags);
      ++next;
      return !ok;
    }
    if ((f.flags & required) != 0) {
      ok = ctx.fail(length_message(given, s.name, readable));
      return true;
    }
    return false;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (one(std::integral_constant<std::size_t, I>{}) || ...);
  }(std::make_index_sequence<n>{});
  return ok;
}

template <class T>
bool read_record(const Json& v, T& out, Ctx& ctx) {
  static_assert(unique_names<T>(), "a record declares a member name twice");
  if (v.is_object()) return read_fields_object(v, out, ctx);
  if (v.is_array()) return read_fields_array(v, out, ctx, 0);
  return ctx.fail_type(v, expected_record(schema_of<T>.name));
}

// Settles the tag first, in either form, because it decides which type the rest is read as. In an
// object it may stand anywhere among the members; in a list it must be the first element.
template <class T>
bool read_tagged(const Json& v, T& out, Ctx& ctx) {
  constexpr auto& s = schema_of<T>;
  using V = typename std::remove_cvref_t<decltype(s)>::Variant;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(s.alternatives)>>;
  // With two alternatives in the table the variant needs three types: indexes 0 and 1 match the
  // table's order, and index 2 is the unknown kind. A variant in another order would fill the
  // wrong type or fail to compile.
  static_assert(std::variant_size_v<V> == n + 1, "the last alternative is the unknown kind");

  const Json* tag_value = nullptr;
  if (v.is_object()) {
    // Checked here because `$type` is no declared field, so read_fields_object would skip a repeat
    // of it.
    if (const json::Repeat* r = ctx.repeated("$type")) {
      return ctx.fail_at("repeated member `$type`", r->position);
    }
    auto it = v.find("$type");
    if (it == v.end()) return ctx.fail("missing member `$type`");
    tag_value = &*it;
    if (!tag_value->is_string()) {
      PathGuard guard(ctx, std::string_view("$type"));
      return ctx.fail_type(*tag_value, "text");
    }
  } else if (v.is_array()) {
    if (v.empty()) return ctx.fail("missing member `$type`");
    tag_value = &v[0];
    if (!tag_value->is_string()) {
      PathGuard guard(ctx, std::size_t{0});
      return ctx.fail_type(*tag_value, "text");
    }
  } else {
    return ctx.fail_type(v, expected_tagged(s.name));
  }

  const std::string& tag = tag_value->get_ref<const std::string&>();
  bool ok = true;
  bool matched = false;
  auto try_alt = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    const auto& alt = std::get<I>(s.alternatives);
    if (alt.tag != tag) return false;
    matched = true;
    using A = typename std::remove_cvref_t<decltype(alt)>::Type;
    // Read into a local and moved in only when whole, so a failed read leaves the variant as it
    // was.
    A record{};
    // The tag is an undeclared member of the alternative, so it is skipped.
    ok = v.is_object() ? read_fields_object(v, record, ctx) : read_fields_array(v, record, ctx, 1);
    if (ok) (out.*(s.ptr)).template emplace<I>(std::move(record));
    return true;
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (try_alt(std::integral_constant<std::size_t, I>{}) || ...);
  }(std::make_index_sequence<n>{});
  // An unknown tag is no error: the members beside it are not looked at, and `ok` is still true.
  if (!matched) (out.*(s.ptr)).template emplace<n>();
  return ok;
}

// Picks the reader at compile time from the member's C++ type. A new member type needs a branch
// here and one in write_value; without it the static_assert at the end stops the build.
template <class T>
bool read_value(const Json& v, T& out, Ctx& ctx, Flags flags) {
  const bool null_empty = (flags & record::null_empty) != 0;
  if constexpr (std::is_same_v<T, std::string>) {
    // The text's own block before it is copied: an assignment past the
    // in-place length takes at least twice that.
    const std::size_t length = v.is_string() ? v.get_ref<const std::string&>().size() : 0;
    // A text of 10 bytes charges nothing, one of 20 charges a block for 31 and one of 40 a block
    // for 41. A value that is not text counts as length 0 and goes on to read_text, which reports
    // its type.
    return (length < 16 || ctx.charge(json::heap_block(std::max<std::size_t>(length, 30) + 1))) &&
           read_text(v, out, ctx, null_empty);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(v, out, ctx, null_empty);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_int64(v, out, ctx);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_uint32(v, out, ctx, null_empty);
  } else if constexpr (std::is_same_v<T, json::RawValue>) {
    // Any kind of value is accepted, null included, so the only failure possible here is a refused
    // charge.
    if (!ctx.charge(json::copy_bytes(v))) return false;
    out = json::RawValue(v);
    return true;
  } else if constexpr (is_optional<T>::value) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    out.emplace();
    // Null was dealt with above and means absent, so the flag has nothing left to do for the inner
    // value.
    return read_value(v, *out, ctx, flags & ~Flags{record::null_empty});
  } else if constexpr (is_vector<T>::value) {
    if (v.is_null() && null_empty) {
      out.clear();
      return true;
    }
    if (!v.is_array()) return ctx.fail_type(v, "a list");
    // The whole block is charged before reserve allocates it, so a long list is refused before it
    // takes memory. What the elements hold beyond their own size is charged as each is read.
    if (!ctx.charge(json::heap_block(v.size() * sizeof(typename T::value_type)))) return false;
    out.clear();
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      PathGuard guard(ctx, i);
      typename T::value_type element{};
      // The list's flags do not pass to its elements: null_empty lets null replace the list, while
      // a null inside a list of texts is an error at its index.
      if (!read_value(v[i], element, ctx, none)) return false;
      out.push_back(std::move(element));
    }
    return true;
  } else if constexpr (Described<T>) {
    if constexpr (tagged_record<T>) {
      return read_tagged(v, out, ctx);
    } else {
      return read_record(v, out, ctx);
    }
  } else {
    // The condition depends on T, so it fails only when this branch is instantiated, not whenever
    // the header is included.
    static_assert(sizeof(T) == 0, "no reader for this member type");
  }
}

template <class M>
bool is_empty(const M& value) {
  if constexpr (std::is_same_v<M, std::string> || is_vector<M>::value) {
    return value.empty();
  } else {
    static_assert(sizeof(M) == 0, "omit_empty applies to text and lists");
  }
}

// Writes stop adding once the meter refuses; the partial value is then dropped.
template <class T>
void write_fields(const T& record, Json& out, json::Meter* meter) {
  static_assert(unique_names<T>(), "a record declares a member name twice");
  // Members are appended to the object's own container, without the search for an existing key
  // that operator[] would make; they come out in declaration order.
  auto& object = out.get_ref<Json::object_t&>();
  std::apply([&](const auto&... f) {
    auto one = [&](const auto& fd) {
      using M = typename std::remove_cvref_t<decltype(fd)>::Member;
      const M& m = record.*(fd.ptr);
      if constexpr (is_optional<M>::value) {
        // Without omit_absent an absent member goes on to write_value, which gives null.
        if (!m && (fd.flags & omit_absent) != 0) return;
      } else if constexpr (std::is_same_v<M, std::string> || is_vector<M>::value) {
        if ((fd.flags & omit_empty) != 0 && is_empty(m)) return;
      }
      // Charges the name alone, as write_value charges for the value. The return leaves this
      // lambda only; the fold still visits the remaining members.
      if (meter != nullptr && !meter->charge(fd.name.size())) return;
      // Names are unique (checked at compile time), so append directly.
      object.emplace_back(std::string(fd.name), write_value(m, meter));
    };
    (one(f), ...);
  }, schema_of<T>.fields);
}

template <class T>
Json write_value(const T& value, json::Meter* meter) {
  auto charge = [meter](std::size_t bytes) { return meter == nullptr || meter->charge(bytes); };
  if constexpr (std::is_same_v<T, std::string>) {
    // The null returned on a refusal is a filler: to_value asks the meter at the end and drops the
    // whole value.
    if (!charge(json::kValueBytes + value.size())) return Json();
    return Json(value);
  } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, std::uint32_t>) {
    if (!charge(json::kValueBytes)) return Json();
    return Json(value);
  } else if constexpr (std::is_same_v<T, json::RawValue>) {
    if (meter != nullptr && !charge(json::copy_bytes(value.get()))) return Json();
    return value.get();
  } else if constexpr (is_optional<T>::value) {
    return value ? write_value(*value, meter) : Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Json out = Json::array();
    // A list of 3 charges 4 times kValueBytes, for the list and its slots, ahead of the reserve;
    // each element then charges for itself as well.
    if (!charge(json::kValueBytes * (value.size() + 1))) return out;
    auto& array = out.get_ref<Json::array_t&>();
    array.reserve(value.size());
    for (const auto& element : value) {
      array.push_back(write_value(element, meter));
      if (meter != nullptr && meter->refused()) break;
    }
    return out;
  } else if constexpr (Described<T>) {
    Json out = Json::object();
    if (!charge(json::kValueBytes)) return out;
    if constexpr (tagged_record<T>) {
      constexpr auto& s = schema_of<T>;
      constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(s.alternatives)>>;
      const auto& variant = value.*(s.ptr);
      // The tag is appended before write_fields adds to the same object through `out`, so `$type`
      // comes first in the text.
      auto& object = out.get_ref<Json::object_t&>();
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
          if (variant.index() != J) return false;
          object.emplace_back("$type", Json(std::get<J>(s.alternatives).tag));
          write_fields(std::get<J>(variant), out, meter);
          return true;
        };
        // No index matched, so the variant holds its last type. The tag it was read from was not
        // kept, and "Unknown" is written whatever it had been.
        if (!(one(std::integral_constant<std::size_t, I>{}) || ...)) {
          object.emplace_back("$type", Json("Unknown"));
        }
      }(std::make_index_sequence<n>{});
    } else {
      write_fields(value, out, meter);
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "no writer for this member type");
  }
}

// Each text copied is first charged to `meter`, when given, as the text
// route charges it; once the meter refuses, nothing more is copied.
template <class T>
T fill_record(const Json& v, json::Meter* meter = nullptr) {
  T out{};
  std::apply([&](const auto&... f) {
    auto one = [&](const auto& fd) {
      using M = typename std::remove_cvref_t<decltype(fd)>::Member;
      // A name without a source goes through the same path lookup. With the source "field.name",
      // {"field": {"name": "x"}} gives "x", while a missing step gives null and leaves a text
      // member empty.
      const Json* found = at_path(v, fd.source.empty() ? fd.name : fd.source);
      if constexpr (std::is_same_v<M, std::string>) {
        if (found != nullptr && found->is_string()) {
          const auto& text = found->template get_ref<const std::string&>();
          if (meter != nullptr && !meter->charge(text.size() + 32)) return;
          out.*(fd.ptr) = text;
        }
      } else if constexpr (std::is_same_v<M, bool>) {
        out.*(fd.ptr) = found != nullptr && found->is_boolean() && found->template get<bool>();
      } else {
        static_assert(sizeof(M) == 0, "leniently filled members are text or flags");
      }
    };
    (one(f), ...);
  }, schema_of<T>.fields);
  return out;
}

template <class T>
bool read_root(const Json& root, T& out, Ctx& ctx) {
  // settle runs only after a successful read, so it cannot overwrite the failure already recorded.
  return read_value(root, out, ctx, none) && ctx.settle();
}

// Shared by the two routes without a room. The value route passes null for both pointers, so it
// finds no repeated members and its errors carry a path but no position.
template <class T>
Result<T> decode_in(const Json& root, const std::vector<json::Repeat>* repeats, const std::string_view* text) {
  Ctx ctx(repeats);
  T out{};
  if (!read_root(root, out, ctx)) return std::unexpected(ctx.error(text));
  return out;
}

// The text route, shared by all records (record.cpp): the parsed document or
// the parse error.
Result<json::Document> parse_for_decode(std::string_view text);
Result<json::Document> parse_for_decode(std::string_view text, const json::Room& room);

}  // namespace orvane::record::detail

namespace orvane::record {

template <class T>
Result<T> decode(std::string_view json_text) {
  auto doc = detail::parse_for_decode(json_text);
  if (!doc) return std::unexpected(std::move(doc).error());
  // `doc` must live until this returns, since the context's path points into its tree; the error
  // it may return holds copies.
  return detail::decode_in<T>(*doc->root, &doc->repeats, &json_text);
}

template <class T>
Result<T> decode_value(const json::Json& value) {
  return detail::decode_in<T>(value, nullptr, nullptr);
}

template <class T>
json::Json to_value(const T& record) {
  return detail::write_value(record, nullptr);
}

template <class T>
Result<T> decode(std::string_view json_text, const json::Room& room) {
  std::size_t spare = 0;
  // The count is dropped here; a caller that wants to give those bytes back uses the overload
  // below.
  return decode<T>(json_text, room, spare);
}

template <class T>
Result<T> decode(std::string_view json_text, const json::Room& room, std::size_t& spare) {
  // Passes each request of the parser on to the room and adds up those granted. If the parser
  // takes 1000 bytes and the meter is 200 ahead at the end, a successful decode adds 1200 to
  // `spare`.
  const json::Room counted = [&room, &spare](std::size_t bytes) {
    if (!room(bytes)) return false;
    spare += bytes;
    return true;
  };
  auto doc = detail::parse_for_decode(json_text, counted);
  if (!doc) return std::unexpected(std::move(doc).error());
  // Uses the room itself and not `counted`, because the record is still held after the return and
  // its bytes must not be given back.
  json::Meter meter(&room);
  detail::Ctx ctx(&doc->repeats, &meter);
  // The record, and the decode's path and failure (records nest a few levels).
  if (!ctx.charge(sizeof(T) + 2048)) return std::unexpected(ctx.error(nullptr));
  // An optional, so that reset() can destroy the record before the text is read again on a
  // failure.
  std::optional<T> out(std::in_place);
  const bool read = detail::read_root(*doc->root, *out, ctx);
  // Done on success and failure alike, and only after read_root, whose path and values point into
  // the tree. The recorded failure has its own copy of the path.
  json::dismantle(*doc->root);
  if (read) {
    spare += meter.ahead();
    return std::move(*out);
  }
  // The failure is placed by reading the text again, within the room, with
  // the record and the tree freed first; a refusal is not placed.
  out.reset();
  return std::unexpected(ctx.error(meter.refused() ? nullptr : &json_text, &room));
}

template <class T>
Result<json::Json> to_value(const T& record, const json::Room& room) {
  json::Meter meter(&room);
  json::Json value = detail::write_value(record, &meter);
  // Asked before the value is used, since a refusal leaves it with nulls or members left out.
  if (!meter.settle()) return orvane::fail("the value outgrew the room it was given");
  return value;
}

template <class T>
std::string encode(const T& record) {
  return json::pretty(detail::write_value(record, nullptr));
}

template <class T>
T fill(const json::Json& value) {
  if constexpr (detail::is_vector<T>::value) {
    T out;
    // Anything but a list gives an empty list, in keeping with a fill that cannot fail.
    if (value.is_array()) {
      for (const auto& element : value) out.push_back(detail::fill_record<typename T::value_type>(element));
    }
    return out;
  } else {
    return detail::fill_record<T>(value);
  }
}

template <class T>
Result<T> decode_value(const json::Json& value, const json::Room& room) {
  json::Meter meter(&room);
  detail::Ctx ctx(nullptr, &meter);
  // The record, and the decode's path and failure (records nest a few levels).
  if (!ctx.charge(sizeof(T) + 2048)) return std::unexpected(ctx.error(nullptr));
  T out{};
  // There is no text to search, so the error has a path and no position.
  if (!detail::read_root(value, out, ctx)) return std::unexpected(ctx.error(nullptr));
  return out;
}

template <class T>
Result<T> fill(const json::Json& value, const json::Room& room) {
  json::Meter meter(&room);
  T out;
  if constexpr (detail::is_vector<T>::value) {
    using E = typename T::value_type;
    // Charges for the elements themselves in one step before reserve; fill_record then charges for
    // their texts. If this charge is refused the list stays empty, and settle below turns that
    // into the error.
    if (value.is_array() && meter.charge(value.size() * sizeof(E))) {
      out.reserve(value.size());
      for (const auto& element : value) {
        // Stops the walk early after a refusal; what was gathered so far is dropped by the settle
        // check.
        if (meter.refused()) break;
        out.push_back(detail::fill_record<E>(element, &meter));
      }
    }
  } else if (meter.charge(sizeof(T))) {
    out = detail::fill_record<T>(value, &meter);
  }
  if (!meter.settle()) return orvane::fail("the record outgrew the room it was given");
  return out;
}

}  // namespace orvane::record

// The templates are defined in this header, which callers do not include, so each route a caller
// uses must be instantiated in some source file or the link fails. The last line has no semicolon:
// the use supplies it. A route added to base/record.h needs its lines here, for the record and for
// the list.
#define ORVANE_RECORD_INPUT(T)                                                         \
  template orvane::Result<T> orvane::record::decode<T>(std::string_view);              \
  template orvane::Result<std::vector<T>> orvane::record::decode<std::vector<T>>(      \
      std::string_view);                                                               \
  template orvane::Result<T> orvane::record::decode<T>(std::string_view, const orvane::json::Room&); \
  template orvane::Result<std::vector<T>> orvane::record::decode<std::vector<T>>(      \
      std::string_view, const orvane::json::Room&);                                    \
  template orvane::Result<T> orvane::record::decode<T>(std::string_view, const orvane::json::Room&, std::size_t&); \
  template orvane::Result<std::vector<T>> orvane::record::decode<std::vector<T>>(      \
      std::string_view, const orvane::json::Room&, std::size_t&);                      \
  template orvane::Result<T> orvane::record::decode_value<T>(const orvane::json::Json&); \
  template orvane::Result<std::vector<T>> orvane::record::decode_value<std::vector<T>>( \
      const orvane::json::Json&);                                                      \
  template orvane::Result<T> orvane::record::decode_value<T>(const orvane::json::Json&,  \
                                                             const orvane::json::Room&); \
  template orvane::Result<std::vector<T>> orvane::record::decode_value<std::vector<T>>( \
      const orvane::json::Json&, const orvane::json::Room&)

// Instantiates write_value for each member type in the table, so a type without a writer stops the
// build here.
#define ORVANE_RECORD_OUTPUT(T)                                                            \
  template orvane::json::Json orvane::record::to_value<T>(const T&);                      \
  template orvane::json::Json orvane::record::to_value<std::vector<T>>(const std::vector<T>&); \
  template orvane::Result<orvane::json::Json> orvane::record::to_value<T>(const T&, const orvane::json::Room&); \
  template orvane::Result<orvane::json::Json> orvane::record::to_value<std::vector<T>>( \
      const std::vector<T>&, const orvane::json::Room&);                               \
  template std::string orvane::record::encode<T>(const T&);                               \
  template std::string orvane::record::encode<std::vector<T>>(const std::vector<T>&)

// Leaves out fill, which compiles only for records whose members are all text or flags.
#define ORVANE_RECORD_ROUTES(T) \
  ORVANE_RECORD_INPUT(T);       \
  ORVANE_RECORD_OUTPUT(T)

// For plain records only, as fill_record reads the table's `fields`, which a tagged record's table
// does not have.
#define ORVANE_RECORD_FILL(T)                                                \
  template T orvane::record::fill<T>(const orvane::json::Json&);             \
  template std::vector<T> orvane::record::fill<std::vector<T>>(const orvane::json::Json&); \
  template orvane::Result<T> orvane::record::fill<T>(const orvane::json::Json&, const orvane::json::Room&); \
  template orvane::Result<std::vector<T>> orvane::record::fill<std::vector<T>>( \
      const orvane::json::Json&, const orvane::json::Room&)
