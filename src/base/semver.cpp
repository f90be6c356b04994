/*
 * Parses version text by cutting optional parts off its end, build metadata first and then the
 * pre-release, until three numbers remain. Ordering splits the stored identifiers at their dots
 * again and compares numeric ones as digit strings, so they may exceed 64 bits, while the three
 * main numbers may not. Failure at any step of parsing gives nothing, never a partly filled
 * version.
 */
#include "base/semver.h"

#include <vector>

namespace orvane::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  // Empty text is not a number, so parse_number refuses it without a check of its own.
  return !s.empty();
}

// The views point into the text behind `s`, which must outlive them. Empty parts are kept: ""
// gives one and "1..2" gives three, so callers can reject them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    std::size_t dot = s.find('.');
    out.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

// Non-empty identifiers of [0-9A-Za-z-]; in a pre-release a numeric one has
// no leading zero.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_identifier_char(c)) return false;
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id.front() == '0') return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit against the limit without overflowing: after 1844674407370955161 a
    // 5 still fits, but a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Numeric identifiers of any length compared by value.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  std::string_view ta = a, tb = b;
  while (ta.size() > 1 && ta.front() == '0') ta.remove_prefix(1);
  while (tb.size() > 1 && tb.front() == '0') tb.remove_prefix(1);
  // With leading zeros gone, more digits means a larger number, so "10" is above "9". At equal
  // length, text order is numeric order.
  if (auto c = ta.size() <=> tb.size(); c != 0) return c;
  if (auto c = ta.compare(tb) <=> 0; c != 0) return c;
  // Keeps "7" and "007" from comparing equal, in line with operator==, which compares the stored
  // text.
  return a.size() <=> b.size();  // leading zeros (build metadata only) last
}

// Identifier by identifier: numeric ones by value and below alphanumeric
// ones, alphanumeric ones by ASCII; a shorter list that is a prefix orders first.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const auto xs = split_dots(a), ys = split_dots(b);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    const bool xn = all_digits(xs[i]), yn = all_digits(ys[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (xn && yn) {
      c = compare_numeric(xs[i], ys[i]);
    } else if (xn != yn) {
      c = xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = xs[i].compare(ys[i]) <=> 0;
    }
    if (c != 0) return c;
  }
  return xs.size() <=> ys.size();
}

}  // namespace

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (!a.pre.empty()) {
    if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  }
  if (a.build.empty() != b.build.empty())
    return a.build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (a.build.empty()) return std::strong_ordering::equal;
  return compare_identifiers(a.build, b.build);
}

std::optional<Version> parse(std::string_view text) {
  Version v;
  // Build metadata must go first because it may contain a dash: in "1.0.0+a-b" the search for a
  // pre-release then sees only "1.0.0".
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to the pre-release, so "1.0.0-a-b" gives
  // "a-b".
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  // "1.2" stops here with two parts, while "1..3" has three and fails in parse_number on the empty
  // one.
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace orvane::semver
