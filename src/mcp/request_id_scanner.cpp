/*
 * Finds the top-level "id" of a JSON object one byte at a time, holding only a short key prefix, a
 * bounded id and a few flags. Each byte goes through step(), which hands it to the key half or the
 * value half of a state machine; all progress lives in members, so input may be split anywhere.
 * Other values are skipped without being checked as JSON. A structural error or the closing brace
 * stops the scan for good, and an id taken before that stays readable.
 */
#include "mcp/request_id_scanner.h"

namespace orvane::mcp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

}  // namespace

void RequestIdScanner::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (state_ == State::stopped) return;
    step(c);
  }
}

// An answer needs exactly one id member: {"id":1,"id":2} counts two and gives an empty text. Read
// before the message ends, the answer may still be emptied by a later duplicate.
std::string RequestIdScanner::id() const { return ids_ == 1 ? id_ : std::string(); }

// Bytes past the bound are dropped but remembered by the flag, so a cut id is never mistaken for a
// whole one.
void RequestIdScanner::capture(char c) {
  if (captured_.size() < kMaxIdBytes)
    captured_.push_back(c);
  else
    captured_too_long_ = true;
}

// Counts the member even when its value is unusable, so that duplicates are noticed. The buffer is
// cleared explicitly because a moved-from string has no specified content.
void RequestIdScanner::take_id() {
  ++ids_;
  id_ = captured_too_long_ ? std::string() : std::move(captured_);
  captured_.clear();
}

// Tells whether the byte ended the member, having already moved the state on; on false the state
// is unchanged and the caller must deal with the byte.
bool RequestIdScanner::ends_member(char c) {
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

void RequestIdScanner::begin_value(char c) {
  if (value_is_id_) {
    captured_.assign(1, c);
    captured_too_long_ = false;
    escaped_ = false;
    if (c == '"') {
      state_ = State::in_id_string;
      return;
    }
    if (c == '-' || is_digit(c)) {
      state_ = State::in_id_number;
      return;
    }
    // An id of another kind is none, and is passed over as any value.
    captured_too_long_ = true;
    // Counting it here makes {"id":null,"id":7} yield no id instead of 7. Control then goes on
    // below, so the value itself is skipped.
    take_id();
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

void RequestIdScanner::step(char c) {
  switch (state_) {
    case State::before_object:
    case State::key_expected:
    case State::in_key:
    case State::colon_expected:
      step_key(c);
      return;
    case State::value_expected:
    case State::in_string:
    case State::in_scalar:
    case State::in_nested:
    case State::after_value:
    case State::in_id_string:
    case State::in_id_number:
      step_value(c);
      return;
    case State::stopped:
      return;
  }
}

void RequestIdScanner::step_key(char c) {
  switch (state_) {
    case State::before_object:
      if (is_space(c)) return;
      state_ = c == '{' ? State::key_expected : State::stopped;
      return;
    case State::key_expected:
      if (is_space(c)) return;
      if (c != '"') {
        state_ = State::stopped;
        return;
      }
      state_ = State::in_key;
      key_.clear();
      key_other_ = false;
      escaped_ = false;
      return;
    case State::in_key:
      // A key spelled with escapes is taken for another than "id".
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = key_other_ = true;
      } else if (c == '"') {
        state_ = State::colon_expected;
      } else if (key_.size() < 2) {
        // Two bytes are enough to compare with "id". For "idx" the third byte sets key_other_,
        // without which the kept prefix would match.
        key_.push_back(c);
      } else {
        key_other_ = true;
      }
      return;
    case State::colon_expected:
      if (is_space(c)) return;
      if (c != ':') {
        state_ = State::stopped;
        return;
      }
      state_ = State::value_expected;
      value_is_id_ = !key_other_ && key_ == "id";
      return;
    default:
      return;
  }
}

void RequestIdScanner::step_value(char c) {
  switch (state_) {
    case State::value_expected:
      if (!is_space(c)) begin_value(c);
      return;
    case State::in_string:
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        state_ = State::after_value;
      return;
    case State::in_scalar:
      if (ends_member(c)) return;
      if (is_space(c)) state_ = State::after_value;
      return;
    case State::in_nested:
      // Brackets inside a nested string must not change the depth, so strings are followed here
      // too, with their escapes.
      if (nested_string_) {
        if (escaped_)
          escaped_ = false;
        else if (c == '\\')
          escaped_ = true;
        else if (c == '"')
          nested_string_ = false;
      } else if (c == '"') {
        nested_string_ = true;
      } else if (c == '{' || c == '[') {
        ++nested_;
      } else if ((c == '}' || c == ']') && --nested_ == 0) {
        state_ = State::after_value;
      }
      return;
    case State::after_value:
      if (!is_space(c) && !ends_member(c)) state_ = State::stopped;
      return;
    case State::in_id_string: {
      // Must be worked out before escaped_ is updated for this byte. In "a\"b" the backslash sets
      // the flag, so the next quote does not close the string and only the last one does. The
      // closing quote is captured before the id is taken, since the id keeps its quotes.
      const bool closes = !escaped_ && c == '"';
      escaped_ = !escaped_ && c == '\\';
      capture(c);
      if (closes) {
        take_id();
        state_ = State::after_value;
      }
      return;
    }
    case State::in_id_number:
      if (in_number(c)) {
        capture(c);
        return;
      }
      // A number has no closing mark, so the byte that ends it belongs to what follows and is
      // stepped again. In {"id":12} the brace ends the number, then ends the object. Until such a
      // byte arrives the id is not taken.
      take_id();
      state_ = State::after_value;
      step(c);
      return;
    default:
      return;
  }
}

}  // namespace orvane::mcp
