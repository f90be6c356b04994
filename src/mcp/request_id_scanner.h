// The request id of a JSON-RPC message read as a stream of bytes, for a line
// too long to hold: the value of the top-level object's "id" member, found
// without keeping the text around it. Members nested deeper, and "id" inside
// strings, are passed over.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::mcp {

class RequestIdScanner {
 public:
  // Longer ids are taken for none: an id is a short name, and what the
  // scanner keeps stays this small whatever the line.
  static constexpr std::size_t kMaxIdBytes = 256;

  // The next bytes of the message, in order, in pieces of any size.
  void feed(std::string_view bytes);

  // The id as its JSON text (a string with its quotes, or a number), once
  // the member has been read whole; empty when the message has no such
  // member, gives it twice, gives a value of another kind or one over the
  // bound, or is not an object.
  std::string id() const;

 private:
  enum class State {
    before_object,
    key_expected,    // after "{" or ","
    in_key,
    colon_expected,
    value_expected,
    in_string,       // a string value other than the id
    in_scalar,       // a literal or number other than the id
    in_nested,       // an object or array value
    after_value,
    in_id_string,
    in_id_number,
    stopped,         // the object has ended, or the text is no object
  };
  void step(char c);
  // The object's opening, and a member's key up to its colon.
  void step_key(char c);
  // A member's value and what follows it.
  void step_value(char c);
  // The value after a member's colon, begun by `c`.
  void begin_value(char c);
  // Whether `c` ends a member's value ("," or "}"); handles it if so.
  bool ends_member(char c);
  // Keeps a byte of the id, up to the bound.
  void capture(char c);
  void take_id();

  State state_ = State::before_object;
  // Inside a string: the last byte was a backslash.
  bool escaped_ = false;
  // The member's key so far, and whether it can no longer be "id".
  std::string key_;
  bool key_other_ = false;
  bool value_is_id_ = false;
  // Depth of brackets inside a nested value, and whether inside a string there.
  std::size_t nested_ = 0;
  bool nested_string_ = false;
  std::string captured_;
  bool captured_too_long_ = false;
  std::string id_;
  std::size_t ids_ = 0;
};

}  // namespace orvane::mcp
