/*
 * Holds the description of the command line: arguments and commands are assembled through chained
 * setters, which only store what they are given. Checks and lookups then read that description,
 * such as check_number for a numeric word, find_subcommand for a command word and args_in_scope
 * for the arguments valid at some depth. The binding helpers connect parsed matches back to these
 * descriptions when records are filled.
 */
#include "cli/grammar/command.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace orvane::grammar {
namespace {

// Makes the default value name from an argument id: "work-id" becomes "WORK_ID". Bytes outside a
// to z and '-' pass through unchanged.
std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-') c = '_';
  }
  return out;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The value name is computed from the member id_, as the parameter has been moved from by then.
// id_ must therefore stay declared before value_name_ in the class.
Arg::Arg(std::string id) : id_(std::move(id)), value_name_(upper_ascii(id_)) {}

Arg& Arg::short_name(char c) {
  short_ = c;
  return *this;
}
Arg& Arg::long_name(std::string name) {
  long_ = std::move(name);
  return *this;
}
Arg& Arg::alias(std::string long_name) {
  aliases_.push_back(std::move(long_name));
  return *this;
}
Arg& Arg::value_name(std::string name) {
  value_name_ = std::move(name);
  return *this;
}
Arg& Arg::help(std::string text) {
  help_ = std::move(text);
  return *this;
}
Arg& Arg::long_help(std::string text) {
  long_help_ = std::move(text);
  return *this;
}
Arg& Arg::env(std::string variable) {
  env_ = std::move(variable);
  return *this;
}
Arg& Arg::default_value(std::string value) {
  default_ = std::move(value);
  return *this;
}
Arg& Arg::required(bool yes) {
  required_ = yes;
  return *this;
}
Arg& Arg::global(bool yes) {
  global_ = yes;
  return *this;
}
Arg& Arg::hidden(bool yes) {
  hidden_ = yes;
  return *this;
}
Arg& Arg::flag() {
  action_ = Action::SetTrue;
  return *this;
}
Arg& Arg::count() {
  action_ = Action::Count;
  return *this;
}
Arg& Arg::append() {
  action_ = Action::Append;
  return *this;
}
Arg& Arg::boolean() {
  kind_ = ValueKind::Bool;
  return *this;
}
Arg& Arg::path() {
  kind_ = ValueKind::Path;
  return *this;
}
// Sets the kind together with its bounds, both inclusive. A later call to range_signed, boolean or
// path replaces the kind.
Arg& Arg::range_unsigned(std::uint64_t min, std::uint64_t max) {
  kind_ = ValueKind::Unsigned;
  umin_ = min;
  umax_ = max;
  return *this;
}
Arg& Arg::range_signed(std::int64_t min, std::int64_t max) {
  kind_ = ValueKind::Signed;
  smin_ = min;
  smax_ = max;
  return *this;
}
Arg& Arg::values(std::vector<PossibleValue> values) {
  values_ = std::move(values);
  return *this;
}
Arg& Arg::conflicts_with(std::string id) {
  conflicts_.push_back(std::move(id));
  return *this;
}
Arg& Arg::required_unless(std::string id) {
  required_unless_.push_back(std::move(id));
  return *this;
}
Arg& Arg::allow_hyphen_values(bool yes) {
  allow_hyphen_ = yes;
  return *this;
}

std::vector<PossibleValue> Arg::value_set() const {
  // A boolean without its own list offers true and false; an explicit list takes precedence.
  if (kind_ == ValueKind::Bool && values_.empty()) return {{"true", ""}, {"false", ""}};
  return values_;
}

// Returns the reason a word is refused, or nothing when it is acceptable or the argument is not
// numeric. Only an optional '-' followed by ASCII digits counts as a number, so "+5" and "-" are
// refused as invalid digits.
std::optional<std::string> Arg::check_number(std::string_view value) const {
  if (kind_ != ValueKind::Unsigned && kind_ != ValueKind::Signed) return std::nullopt;
  if (value.empty()) return "cannot parse integer from empty string";
  bool negative = value.front() == '-';
  std::string_view digits = negative ? value.substr(1) : value;
  if (!all_digits(digits)) return "invalid digit found in string";
  if (kind_ == ValueKind::Unsigned) {
    // Any leading '-' is out of range for an unsigned argument, even "-0".
    if (negative) return fmt::format("{} is not in {}..={}", value, umin_, umax_);
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A number too large for 64 bits makes from_chars fail, and it gets the same range message as
    // one outside the bounds.
    if (ec != std::errc() || p != digits.data() + digits.size() || n < umin_ || n > umax_)
      return fmt::format("{} is not in {}..={}", value, umin_, umax_);
    return std::nullopt;
  }
  std::int64_t n = 0;
  // Parses the word with its sign, not the bare digits: -9223372036854775808 fits in 64 bits, but
  // 9223372036854775808 does not.
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || p != value.data() + value.size() || n < smin_ || n > smax_)
    return fmt::format("{} is not in {}..={}", value, smin_, smax_);
  return std::nullopt;
}

Command::Command(std::string name) : name_(std::move(name)) {}

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}
Command& Command::long_about(std::string text) {
  long_about_ = std::move(text);
  return *this;
}
Command& Command::version(std::string text) {
  version_ = std::move(text);
  return *this;
}
Command& Command::arg(Arg arg) {
  // The first bound argument decides the command's record type; later ones leave it alone, and
  // unbound ones do not set it.
  if (arg.binding() != nullptr && !record_) record_ = arg.binding()->record;
  args_.push_back(std::move(arg));
  return *this;
}
Command& Command::subcommand(Command command) {
  subcommands_.push_back(std::move(command));
  return *this;
}
Command& Command::alias(std::string name) {
  aliases_.push_back(std::move(name));
  return *this;
}
Command& Command::hidden(bool yes) {
  hidden_ = yes;
  return *this;
}
Command& Command::subcommand_required(bool yes) {
  subcommand_required_ = yes;
  return *this;
}
Command& Command::help_when_empty(bool yes) {
  help_when_empty_ = yes;
  return *this;
}
Command& Command::args_conflict_with_subcommands(bool yes) {
  args_conflict_ = yes;
  return *this;
}
Command& Command::styles(Styles styles) {
  styles_ = styles;
  return *this;
}

const Arg* Command::find_arg(std::string_view id) const {
  // The pointer refers into args_, so adding another argument may invalidate it.
  for (const auto& a : args_)
    if (a.id() == id) return &a;
  return nullptr;
}

const Command* Command::find_subcommand(std::string_view name) const {
  for (const auto& c : subcommands_) {
    // Name and aliases are tested one command at a time, so an earlier command's alias wins over a
    // later command's name.
    if (c.name() == name) return &c;
    if (std::find(c.aliases().begin(), c.aliases().end(), name) != c.aliases().end()) return &c;
  }
  return nullptr;
}

// Lists the arguments usable at the end of the path: all of the last command's own, then the
// global ones of its ancestors, nearest first. An ancestor's argument is skipped when its id is
// already present, so the inner definition wins. The pointers refer into the commands of the path,
// which must outlive the result.
std::vector<const Arg*> args_in_scope(const CommandPath& path) {
  std::vector<const Arg*> out;
  auto taken = [&](const std::string& id) {
    return std::any_of(out.begin(), out.end(), [&](const Arg* a) { return a->id() == id; });
  };
  if (path.empty()) return out;
  for (const auto& a : path.back()->args()) out.push_back(&a);
  // The test decrements before the body runs, so a path of three commands visits index 1, then 0,
  // and a path of one visits none.
  for (std::size_t i = path.size() - 1; i-- > 0;) {
    for (const auto& a : path[i]->args())
      if (a.is_global() && !taken(a.id())) out.push_back(&a);
  }
  return out;
}

// Writes an argument as messages show it: <WORK_ID> for a positional, with "..." added if it
// appends, --date <DATE> for an option, and --yes for a flag. The short form appears only when
// there is no long name.
std::string display_name(const Arg& arg) {
  if (arg.is_positional()) {
    std::string s = fmt::format("<{}>", arg.value_name());
    if (arg.action() == Action::Append) s += "...";
    return s;
  }
  std::string s = arg.long_name().empty() ? fmt::format("-{}", arg.short_name())
                                          : fmt::format("--{}", arg.long_name());
  if (arg.takes_value()) s += fmt::format(" <{}>", arg.value_name());
  return s;
}

namespace binding {

const std::string& id_of(const Arg& arg) { return arg.id(); }
bool required(const Arg& arg) { return arg.is_required(); }
Error missing(const Arg& arg) {
  return Error(fmt::format("the following required argument was not provided: {}", arg.id()));
}
Error invalid(const Arg& arg, std::string_view word) {
  return Error(fmt::format("invalid value '{}' for '{}'", word, arg.id()));
}

Error unbound(const Command& command, std::string_view what) {
  return Error(fmt::format("command '{}' {}", command.name(), what));
}

// Gives the position of the selected sub-command in the order they were added. It compares main
// names only, not aliases as find_subcommand does, and returns nothing both when none was selected
// and when the name is unknown.
std::optional<std::size_t> chosen(const Command& command, const Matches& matches) {
  if (matches.subcommand() == nullptr) return std::nullopt;
  const auto& subs = command.subcommands();
  for (std::size_t i = 0; i < subs.size(); ++i)
    if (subs[i].name() == matches.subcommand_name()) return i;
  return std::nullopt;
}

}  // namespace binding

namespace {

Result<std::optional<std::filesystem::path>> non_empty_if_given(const Arg& arg, const Matches& m) {
  ORVANE_TRY_ASSIGN(auto path, m.get_path(arg.id()));
  // An absent path passes through as none; only one given as empty text is an error. Both public
  // readers below rely on this distinction.
  if (path && path->empty())
    return fail(fmt::format("invalid value '' for '{}': a file path must not be empty", display_name(arg)));
  return path;
}

}  // namespace

Result<std::filesystem::path> non_empty_path(const Arg& arg, const Matches& m) {
  ORVANE_TRY_ASSIGN(auto path, non_empty_if_given(arg, m));
  // Absence becomes an error only here, after the shared helper has ruled out an empty path.
  if (!path) return fail(fmt::format("the following required argument was not provided: {}", display_name(arg)));
  return std::move(*path);
}

Result<std::optional<std::filesystem::path>> optional_non_empty_path(const Arg& arg, const Matches& m) {
  return non_empty_if_given(arg, m);
}

}  // namespace orvane::grammar
