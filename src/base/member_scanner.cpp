#include "base/member_scanner.h"

#include <algorithm>

namespace orvane::json {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

MemberScanner::MemberScanner(std::initializer_list<std::string_view> names)
    : names_(names), found_(names_.size()), sought_(names_.size()) {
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
  return found.times == 1 ? found.value : std::string();
}

void MemberScanner::capture(char c) {
  if (captured_.size() < kMaxValueBytes)
    captured_.push_back(c);
  else
    captured_too_long_ = true;
}

void MemberScanner::take_value() {
  Found& found = found_[sought_];
  ++found.times;
  found.value = captured_too_long_ ? std::string() : std::move(captured_);
  captured_.clear();
  sought_ = names_.size();
}

bool MemberScanner::ends_member(char c) {
  if (c == ',') {
    state_ = State::key_expected;
    return true;
  }
  if (c == '}') {
    state_ = State::stopped;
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
  if (sought_ < names_.size()) {
    captured_.assign(1, c);
    captured_too_long_ = false;
    escaped_ = false;
    if (c == '"') {
      state_ = State::in_sought_string;
      return;
    }
    if (c == '-' || is_digit(c)) {
      state_ = State::in_sought_number;
      return;
    }
    // A value of another kind is none, and is passed over as any value.
    captured_too_long_ = true;
    take_value();
  }
  escaped_ = false;
  if (c == '"') {
    state_ = State::in_string;
  } else if (c == '{' || c == '[') {
    state_ = State::in_nested;
    nested_ = 1;
    nested_string_ = false;
  } else {
    state_ = State::in_scalar;
  }
}

void MemberScanner::step_between(char c) {
  if (is_space(c)) return;
  switch (state_) {
    case State::before_object:
      state_ = c == '{' ? State::key_expected : State::stopped;
      return;
    case State::key_expected:
      if (c != '"') {
        state_ = State::stopped;
        return;
      }
      state_ = State::in_key;
      key_.clear();
      key_other_ = false;
      escaped_ = false;
      return;
    case State::colon_expected:
      state_ = c == ':' ? State::value_expected : State::stopped;
      return;
    case State::value_expected:
      begin_value(c);
      return;
    default:  // after_value
      if (!ends_member(c)) state_ = State::stopped;
      return;
  }
}

void MemberScanner::step_key(char c) {
  // A key spelled with escapes is taken for none of the names sought.
  if (escaped_) {
    escaped_ = false;
  } else if (c == '\\') {
    escaped_ = key_other_ = true;
  } else if (c == '"') {
    end_key();
  } else if (key_.size() < longest_) {
    key_.push_back(c);
  } else {
    key_other_ = true;
  }
}

void MemberScanner::step_skipped(char c) {
  if (state_ == State::in_scalar) {
    if (!ends_member(c) && is_space(c)) state_ = State::after_value;
    return;
  }
  const bool in_text = state_ == State::in_string || nested_string_;
  if (in_text) {
    if (escaped_)
      escaped_ = false;
    else if (c == '\\')
      escaped_ = true;
    else if (c == '"' && state_ == State::in_string)
      state_ = State::after_value;
    else if (c == '"')
      nested_string_ = false;
  } else if (c == '"') {
    nested_string_ = true;
  } else if (c == '{' || c == '[') {
    ++nested_;
  } else if ((c == '}' || c == ']') && --nested_ == 0) {
    state_ = State::after_value;
  }
}

void MemberScanner::step_sought(char c) {
  if (state_ == State::in_sought_number) {
    if (in_number(c)) {
      capture(c);
      return;
    }
    take_value();
    state_ = State::after_value;
    step(c);
    return;
  }
  const bool closes = !escaped_ && c == '"';
  escaped_ = !escaped_ && c == '\\';
  capture(c);
  if (closes) {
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
    case State::in_scalar:
    case State::in_nested:
      step_skipped(c);
      return;
    case State::in_sought_string:
    case State::in_sought_number:
      step_sought(c);
      return;
    case State::stopped:
      return;
    default:
      step_between(c);
      return;
  }
}

}  // namespace orvane::json
