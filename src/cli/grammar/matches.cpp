/*
 * Stores what a parse found, by argument id, and turns the stored strings into typed values on
 * request. The typed readers look an id up through known(), mostly by way of get_one(), so an
 * unknown id fails the same way in each. Failure and absence are separate: an unknown id or
 * malformed text is an error, while a known argument without values gives an empty optional from
 * the readers that return one.
 */
#include "cli/grammar/matches.h"

#include <charconv>

#include <fmt/format.h>

namespace orvane::grammar {

void Matches::set(std::string id, MatchedArg arg) { args_[std::move(id)] = std::move(arg); }

void Matches::set_subcommand(std::string name, Matches matches) {
  sub_name_ = std::move(name);
  // Copies of a Matches share this nested result, which is const and so can't change under any of
  // them.
  sub_ = std::make_shared<const Matches>(std::move(matches));
}

const MatchedArg* Matches::find(std::string_view id) const {
  auto it = args_.find(id);
  return it == args_.end() ? nullptr : &it->second;
}

bool Matches::is_present(std::string_view id) const {
  const MatchedArg* a = find(id);
  // An argument filled from its default has an entry but does not count as present.
  return a && a->source != ValueSource::Default;
}

std::optional<ValueSource> Matches::source(std::string_view id) const {
  const MatchedArg* a = find(id);
  if (!a) return std::nullopt;
  return a->source;
}

Result<const MatchedArg*> Matches::known(std::string_view id) const {
  const MatchedArg* a = find(id);
  if (!a) return fail(fmt::format("the following required argument was not provided: {}", id));
  return a;
}

Result<bool> Matches::get_flag(std::string_view id) const {
  ORVANE_TRY_ASSIGN(const MatchedArg* a, known(id));
  // The last value wins, and only the exact text "true" counts; no values means false.
  return !a->values.empty() && a->values.back() == "true";
}

Result<std::uint8_t> Matches::get_count(std::string_view id) const {
  ORVANE_TRY_ASSIGN(const MatchedArg* a, known(id));
  // Capped before narrowing, so 300 occurrences read as 255 and not as 44.
  return static_cast<std::uint8_t>(a->occurrences > 255 ? 255 : a->occurrences);
}

Result<std::optional<std::string>> Matches::get_one(std::string_view id) const {
  ORVANE_TRY_ASSIGN(const MatchedArg* a, known(id));
  if (a->values.empty()) return std::optional<std::string>();
  return std::optional<std::string>(a->values.back());
}

// Treats a known argument without values as an error too, with the same message as an unknown id.
Result<std::string> Matches::get_required(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  if (!v) return fail(fmt::format("the following required argument was not provided: {}", id));
  return *v;
}

Result<std::vector<std::string>> Matches::get_many(std::string_view id) const {
  ORVANE_TRY_ASSIGN(const MatchedArg* a, known(id));
  return a->values;
}

Result<std::optional<std::filesystem::path>> Matches::get_path(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  if (!v) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(std::filesystem::path(*v));
}

Result<std::optional<bool>> Matches::get_bool(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  if (!v) return std::optional<bool>();
  if (*v == "true") return std::optional<bool>(true);
  if (*v == "false") return std::optional<bool>(false);
  return fail(fmt::format("invalid value '{}' for '{}'", *v, id));
}

namespace {

// The whole string must be a number that fits T. "12x" fails because parsing stops before the end,
// "4294967296" is out of range for 32 bits, and an empty string, a leading blank or a "+" is
// rejected by from_chars.
template <class T>
Result<std::optional<T>> parse_number(const std::optional<std::string>& v, std::string_view id) {
  if (!v) return std::optional<T>();
  T n{};
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  if (ec != std::errc() || p != v->data() + v->size())
    return fail(fmt::format("invalid value '{}' for '{}'", *v, id));
  return std::optional<T>(n);
}

}  // namespace

Result<std::optional<std::uint64_t>> Matches::get_unsigned(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  return parse_number<std::uint64_t>(v, id);
}

Result<std::optional<std::uint32_t>> Matches::get_u32(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  return parse_number<std::uint32_t>(v, id);
}

Result<std::optional<std::int64_t>> Matches::get_signed(std::string_view id) const {
  ORVANE_TRY_ASSIGN(auto v, get_one(id));
  return parse_number<std::int64_t>(v, id);
}

Error missing_subcommand_error() { return Error("a subcommand is required but one was not provided"); }

}  // namespace orvane::grammar
