// How a parsed argument reaches the record member it fills: one reader per
// member type, chosen at compile time from the member the argument is bound to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "base/error.h"
#include "cli/grammar/matches.h"

namespace orvane::grammar {

class Arg;

// Fills one member of a record of type `record`; `into` points at it.
struct Binding {
  std::type_index record;
  std::function<Status(void* into, const Arg& arg, const Matches& matches)> fill;
};

// One word of a closed set and the value it stands for.
template <class E>
struct Choice {
  std::string name;
  E value;
  std::string help{};
};

namespace binding {

// The argument's id and whether it must be given; kept apart from Arg so
// these readers need no more than its declaration.
const std::string& id_of(const Arg& arg);
bool required(const Arg& arg);
Error missing(const Arg& arg);
Error invalid(const Arg& arg, std::string_view word);

template <class M>
inline constexpr bool kUnsupported = false;

// An enumeration member, or an optional one, and the enumeration it holds.
template <class M>
struct EnumOf {
  using type = M;
};
template <class E>
struct EnumOf<std::optional<E>> {
  using type = E;
};
template <class M>
using enum_of_t = typename EnumOf<M>::type;
template <class M>
concept Enumeration = std::is_enum_v<enum_of_t<M>>;

// Reads the argument into `out`. A plain value (text, path, number) that is
// absent keeps the member's initial value, unless the argument is required.
template <class M>
Status read(M& out, const Arg& arg, const Matches& m) {
  const std::string& id = id_of(arg);
  auto assign_present = [&](auto got) -> Status {
    if (!got) return std::unexpected(std::move(got).error());
    if (got->has_value()) {
      out = static_cast<M>(**got);
    } else if (required(arg)) {
      return fail(missing(arg));
    }
    return {};
  };
  if constexpr (std::is_same_v<M, bool>) {
    ORVANE_TRY_ASSIGN(out, m.get_flag(id));
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    ORVANE_TRY_ASSIGN(out, m.get_count(id));
  } else if constexpr (std::is_same_v<M, std::string>) {
    return assign_present(m.get_one(id));
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    ORVANE_TRY_ASSIGN(out, m.get_one(id));
  } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
    ORVANE_TRY_ASSIGN(out, m.get_many(id));
  } else if constexpr (std::is_same_v<M, std::filesystem::path>) {
    return assign_present(m.get_path(id));
  } else if constexpr (std::is_same_v<M, std::optional<std::filesystem::path>>) {
    ORVANE_TRY_ASSIGN(out, m.get_path(id));
  } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
    ORVANE_TRY_ASSIGN(out, m.get_bool(id));
  } else if constexpr (std::is_same_v<M, std::optional<std::uint32_t>>) {
    ORVANE_TRY_ASSIGN(out, m.get_u32(id));
  } else if constexpr (std::is_same_v<M, std::optional<std::uint64_t>>) {
    ORVANE_TRY_ASSIGN(out, m.get_unsigned(id));
  } else if constexpr (std::is_same_v<M, std::optional<std::int64_t>>) {
    ORVANE_TRY_ASSIGN(out, m.get_signed(id));
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return assign_present(m.get_u32(id));
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return assign_present(m.get_unsigned(id));
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return assign_present(m.get_signed(id));
  } else {
    static_assert(kUnsupported<M>, "no reader for this member type: bind it with a converter");
  }
  return {};
}

// The value `word` stands for among `choices`.
template <class E>
Result<E> choose(const std::vector<Choice<E>>& choices, const Arg& arg, const std::string& word) {
  for (const auto& c : choices)
    if (c.name == word) return c.value;
  return fail(invalid(arg, word));
}

}  // namespace binding

// A file path that must be given and must not be empty.
Result<std::filesystem::path> non_empty_path(const Arg& arg, const Matches& m);
// A file path that may be left out, but not given empty.
Result<std::optional<std::filesystem::path>> optional_non_empty_path(const Arg& arg, const Matches& m);

}  // namespace orvane::grammar
