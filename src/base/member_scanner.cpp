/*
 * Reads a JSON object byte by byte as a state machine, holding little more than the current key,
 * the sought value being read and the values found. feed gives each byte to step, which passes it
 * to the handler for state_, and that handler sets the state for the next byte. end_key sets
 * sought_, the value handlers keep bytes only while it names a member, and take_value stores the
 * result and resets it. All progress lives in the object, so the text may be cut anywhere between
 * calls. A grammar error stops the scan for good and voids what was found.
 */
#include "base/member_scanner.h"

#include <algorithm>

namespace orvane::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The rest of the literal that `c` begins, if it begins one.
bool begins_literal(char c, std::string_view& rest) {
  // For 't' the bytes "rue" must follow. The view points at a string literal, so it stays valid
  // across calls of feed.
  if (c == 't') rest = "rue";
  else if (c == 'f') rest = "alse";
  else if (c == 'n') rest = "ull";
  else return false;
  return true;
}

}  // namespace

MemberScanner::StringReader::Step MemberScanner::StringReader::feed(char c) {
  if (hex_left_ > 0) {
    --hex_left_;
    return is_hex(c) ? Step::inside : Step::malformed;
  }
  // Must come before the test for a quote, or the quote in \" would close the string.
  if (escaped_) {
    escaped_ = false;
    if (c == 'u') {
      hex_left_ = 4;
      return Step::inside;
    }
    return std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos ? Step::inside : Step::malformed;
  }
  if (c == '\\') {
    escaped_ = true;
    return Step::inside;
  }
  if (c == '"') return Step::closed;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and be refused as
  // control characters.
  return static_cast<unsigned char>(c) < 0x20 ? Step::malformed : Step::inside;
}

bool MemberScanner::NumberReader::feed(char c) {
  const bool digit = is_digit(c);
  const bool exponent = c == 'e' || c == 'E';
  // "-0.5e3" passes through minus, zero, dot, fraction, exponent_mark and exponent.
  switch (part_) {
    case Part::start:
      part_ = c == '-' ? Part::minus : c == '0' ? Part::zero : digit ? Part::integer : Part::malformed;
      break;
    case Part::minus:
      part_ = c == '0' ? Part::zero : digit ? Part::integer : Part::malformed;
      break;
    case Part::zero:
    case Part::integer:
      // More digits may follow an integer but not a leading zero, so "01" is malformed.
      if (digit && part_ == Part::integer) break;
      part_ = c == '.' ? Part::dot : exponent ? Part::exponent_mark : Part::malformed;
      break;
    case Part::dot:
    case Part::fraction:
      // An exponent may follow only a fraction digit, so "1.e5" is malformed while "1.0e5" is not.
      part_ = digit ? Part::fraction : exponent && part_ == Part::fraction ? Part::exponent_mark : Part::malformed;
      break;
    case Part::exponent_mark:
      part_ = c == '+' || c == '-' ? Part::exponent_sign : digit ? Part::exponent : Part::malformed;
      break;
    case Part::exponent_sign:
    case Part::exponent:
      part_ = digit ? Part::exponent : Part::malformed;
      break;
    case Part::malformed:
      break;
  }
  return part_ != Part::malformed;
}

bool MemberScanner::NumberReader::complete() const {
  // "-", "1.", "1e" and "1e+" are sound beginnings but not yet numbers.
  return part_ == Part::zero || part_ == Part::integer || part_ == Part::fraction || part_ == Part::exponent;
}

MemberScanner::MemberScanner(std::initializer_list<std::string_view> names)
    : names_(names), found_(names_.size()), sought_(names_.size()) {
  // The longest name bounds how much of any key is kept.
  for (std::string_view name : names_) longest_ = std::max(longest_, name.size());
}

void MemberScanner::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ == State::stopped) return;
    step(c);
  }
}

std::string MemberScanner::value(std::size_t index) const {
  const Found& found = found_.at(index);
  // An answer read before the text ends can still turn empty, if the member comes again or the
  // text proves malformed later. An index out of range throws from at() above.
  return found.times == 1 && !malformed_ ? found.value : std::string();
}

void MemberScanner::malformed() {
  malformed_ = true;
  state_ = State::stopped;
}

void MemberScanner::capture(char c) {
  if (captured_.size() < kMaxValueBytes)
    captured_.push_back(c);
  else
    captured_too_long_ = true;
}

void MemberScanner::take_value() {
  Found& found = found_[sought_];
  // Counted even when the value is too long or of another kind, so a repeated member is noticed
  // whatever its values were.
  ++found.times;
  found.value = captured_too_long_ ? std::string() : std::move(captured_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  captured_.clear();
  sought_ = names_.size();
}

bool MemberScanner::ends_member(char c) {
  if (c == ',') {
    // Only a quote is accepted next, so a comma before the closing brace is malformed.
    state_ = State::key_expected;
    return true;
  }
  if (c == '}') {
    state_ = State::after_object;
    return true;
  }
  return false;
}

void MemberScanner::end_key() {
  state_ = State::colon_expected;
  sought_ = names_.size();
  if (key_other_) return;
  if (auto it = std::ranges::find(names_, std::string_view(key_)); it != names_.end())
    sought_ = static_cast<std::size_t>(it - names_.begin());
}

void MemberScanner::begin_value(char c) {
  const bool sought = sought_ < names_.size();
  if (sought) {
    // The first byte is kept here, as the later handlers see only those after it: the opening
    // quote, or the first byte of a number.
    captured_.assign(1, c);
    captured_too_long_ = false;
  }
  // One reader serves keys, values and nested strings in turn, so each string must start it
  // afresh.
  string_ = StringReader{};
  if (c == '"') {
    state_ = sought ? State::in_sought_string : State::in_string;
    return;
  }
  if (c == '-' || is_digit(c) || begins_literal(c, literal_rest_)) {
    literal_ = !(c == '-' || is_digit(c));
    number_ = NumberReader{};
    // The result needs no check, as a minus or a digit can begin a number.
    if (!literal_) number_.feed(c);
    state_ = State::in_scalar;
  } else if (c == '{' || c == '[') {
    state_ = State::in_nested;
    nested_ = 1;
    nested_string_ = false;
  } else {
    return malformed();
  }
  // A value of another kind is none, and is passed over as any value.
  if (sought && (state_ != State::in_scalar || literal_)) {
    // Marking it too long makes take_value store an empty value yet count the member, so
    // {"a":null,"a":"x"} gives nothing for a. It also resets sought_, so the bytes that follow are
    // not captured.
    captured_too_long_ = true;
    take_value();
  }
}

void MemberScanner::step_between(char c) {
  if (is_space(c)) return;
  switch (state_) {
    case State::before_object:
      if (c != '{') return malformed();
      state_ = State::key_expected;
      return;
    case State::key_expected:
      if (c != '"') return malformed();
      state_ = State::in_key;
      key_.clear();
      key_other_ = false;
      string_ = StringReader{};
      return;
    case State::colon_expected:
      if (c != ':') return malformed();
      state_ = State::value_expected;
      return;
    case State::value_expected:
      begin_value(c);
      return;
    case State::after_object:
      // Anything but white space after the closing brace voids the values already found.
      return malformed();
    default:  // after_value
      if (!ends_member(c)) malformed();
      return;
  }
}

void MemberScanner::step_key(char c) {
  // key_ never outgrows the longest name: with a longest name of 4 bytes, the fifth byte of a key
  // sets key_other_, and end_key then matches nothing.
  const StringReader::Step read = string_.feed(c);
  if (read == StringReader::Step::malformed) return malformed();
  if (read == StringReader::Step::closed) return end_key();
  // A key spelled with escapes is taken for none of the names sought.
  if (c == '\\' || key_.size() >= longest_)
    key_other_ = true;
  else
    key_.push_back(c);
}

void MemberScanner::step_scalar(char c) {
  if (literal_ && !literal_rest_.empty()) {
    if (c != literal_rest_.front()) return malformed();
    literal_rest_.remove_prefix(1);
    return;
  }
  // in_number only says which bytes can belong to a number; their order is checked by number_, so
  // "1-2" fails there.
  if (!literal_ && in_number(c)) {
    if (!number_.feed(c)) return malformed();
    if (sought_ < names_.size()) capture(c);
    return;
  }
  // The scalar has ended at `c`, which must be able to follow it.
  if (!literal_ && !number_.complete()) return malformed();
  if (sought_ < names_.size()) take_value();
  state_ = State::after_value;
  // A scalar has no closing byte of its own, so the byte that ends it is also the next token. In
  // {"a":7} the brace ends both the number and the object, and must be handled here or be lost.
  step_between(c);
}

void MemberScanner::step_skipped(char c) {
  if (state_ == State::in_string) {
    const StringReader::Step read = string_.feed(c);
    if (read == StringReader::Step::malformed) return malformed();
    if (read == StringReader::Step::closed) state_ = State::after_value;
    return;
  }
  // Brackets inside a nested string are text and must not change the depth.
  if (nested_string_) {
    const StringReader::Step read = string_.feed(c);
    if (read == StringReader::Step::malformed) return malformed();
    if (read == StringReader::Step::closed) nested_string_ = false;
  } else if (c == '"') {
    nested_string_ = true;
    string_ = StringReader{};
  } else if (c == '{' || c == '[') {
    // Both kinds of bracket share one count: [{"b":1}] goes 1, 2, 1, 0, and the value ends at 0.
    ++nested_;
  } else if ((c == '}' || c == ']') && --nested_ == 0) {
    state_ = State::after_value;
  }
}

void MemberScanner::step_sought_string(char c) {
  const StringReader::Step read = string_.feed(c);
  if (read == StringReader::Step::malformed) return malformed();
  // Captured before the test for the end, so the closing quote is kept. Both quotes count towards
  // the bound of 256, which leaves 254 bytes between them.
  capture(c);
  if (read == StringReader::Step::closed) {
    take_value();
    state_ = State::after_value;
  }
}

void MemberScanner::step(char c) {
  switch (state_) {
    case State::in_key:
      step_key(c);
      return;
    case State::in_string:
    case State::in_nested:
      step_skipped(c);
      return;
    case State::in_scalar:
      step_scalar(c);
      return;
    case State::in_sought_string:
      step_sought_string(c);
      return;
    case State::stopped:
      return;
    // The remaining states lie between tokens, where white space is allowed.
    default:
      step_between(c);
      return;
  }
}

}  // namespace orvane::json
