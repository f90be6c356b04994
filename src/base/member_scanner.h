// Chosen members of a JSON object read as a stream of bytes, for a text too
// long to hold: the values of the top-level object's members of the given
// names, found without keeping the text around them. Members nested deeper,
// and names inside strings, are passed over.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::json {

class MemberScanner {
 public:
  // Longer values are taken for none: the members sought are short names,
  // and what the scanner keeps stays this small whatever the text.
  static constexpr std::size_t kMaxValueBytes = 256;

  // The names sought, which must outlive the scanner.
  explicit MemberScanner(std::initializer_list<std::string_view> names);

  // The next bytes of the text, in order, in pieces of any size.
  void feed(std::string_view bytes);

  // The value of the `index`th name as its JSON text (a string with its
  // quotes, or a number), once the member has been read whole; empty when
  // the object has no such member, gives it twice, gives a value of another
  // kind or one over the bound, or when the text is not an object: one whose
  // bytes so far break JSON's grammar (in its members' names, strings,
  // numbers and literals, and after its end; a nested value's brackets and
  // strings alone are followed) counts as none.
  std::string value(std::size_t index) const;

 private:
  enum class State {
    before_object,
    key_expected,    // after "{" or ","
    in_key,
    colon_expected,
    value_expected,
    in_string,       // a string value of another member
    in_scalar,       // a literal or number
    in_nested,       // an object or array value
    after_value,
    in_sought_string,
    after_object,    // only white space may follow
    stopped,         // nothing more is read
  };
  // A string's bytes after its opening quote, checked as they come.
  class StringReader {
   public:
    enum class Step { inside, closed, malformed };
    Step feed(char c);

   private:
    bool escaped_ = false;
    int hex_left_ = 0;  // of a \u escape
  };
  // A number's bytes, checked against JSON's grammar as they come.
  class NumberReader {
   public:
    // False once the bytes can no longer be a number.
    bool feed(char c);
    bool complete() const;

   private:
    enum class Part { start, minus, zero, integer, dot, fraction, exponent_mark, exponent_sign, exponent, malformed };
    Part part_ = Part::start;
  };
  struct Found {
    std::string value;
    std::size_t times = 0;
  };
  void step(char c);
  // The states between members: braces, keys' quotes, colons and commas.
  void step_between(char c);
  void step_key(char c);
  // A string or nested value passed over whole.
  void step_skipped(char c);
  void step_scalar(char c);
  void step_sought_string(char c);
  // The member's name has been read: which one it is, if sought.
  void end_key();
  // The value after a member's colon, begun by `c`.
  void begin_value(char c);
  // Whether `c` ends a member's value ("," or "}"); handles it if so.
  bool ends_member(char c);
  // Keeps a byte of a sought value, up to the bound.
  void capture(char c);
  void take_value();
  // The text is no JSON object: nothing found in it counts.
  void malformed();

  std::vector<std::string_view> names_;
  std::size_t longest_ = 0;
  std::vector<Found> found_;
  State state_ = State::before_object;
  bool malformed_ = false;
  StringReader string_;
  // A scalar value: a number, or the rest of the literal it has begun.
  bool literal_ = false;
  std::string_view literal_rest_;
  NumberReader number_;
  // The member's key so far, and whether it can no longer be a sought name.
  std::string key_;
  bool key_other_ = false;
  // The sought name whose value is being read (names_.size(): none).
  std::size_t sought_ = 0;
  // Depth of brackets inside a nested value, and whether inside a string there.
  std::size_t nested_ = 0;
  bool nested_string_ = false;
  std::string captured_;
  bool captured_too_long_ = false;
};

}  // namespace orvane::json
