// Strict JSON reading that charges the tree it builds as it grows: for
// readers of untrusted bodies whose tree, not their text, is what they hold.
// Apart from base/json.h, which nearly every file includes.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "base/json.h"

namespace orvane::json {

// The memory a tree takes as it is built, estimated as it grows: every value
// kValueBytes (its place in its container, with the container's room to
// grow, or the container itself), a string kStringBytes more and twice its
// text (the room the lexer grew it in), a member name kNameBytes more and
// twice its text (the member, and the name in a long object's index while
// it is read); and what the lexer keeps while it reads, twice the longest
// token's text. An upper bound of what the parser allocates, so that a body
// is charged for the tree it makes: 4 MiB of nested empty arrays build about
// 100 MiB, 4 MiB of one string at most 16 MiB.
inline constexpr std::size_t kValueBytes = 80;
inline constexpr std::size_t kStringBytes = 48;
inline constexpr std::size_t kNameBytes = 192;

// Told of a tree's bytes as it is built, in steps of at least kRoomStep and a
// last one with the rest, so that a bound shared by many parses is not
// locked for each value; false stops the parse, which then fails (the
// room's owner knows why). The steps add up to the tree's whole estimate.
using Room = std::function<bool(std::size_t bytes)>;
inline constexpr std::size_t kRoomStep = 64 * 1024;

// `parse`, each step of the tree built first taken from `room`.
Result<Json> parse(std::string_view text, const Room& room, Repeats repeats = Repeats::keep_last);
// `parse_document` the same way.
Result<Document> parse_document(std::string_view text, const Room& room);

// `pretty`, the text's buffer grown by doubling and each growth first taken
// from `room` in steps of kRoomStep; fails once the room refuses one.
Result<std::string> pretty(const Json& value, const Room& room);

// Counts bytes of what is built and takes them from a room in steps of
// kRoomStep, for builders other than the parser; without a room it only
// counts. Once the room refuses, every later charge is refused too.
class Meter {
 public:
  explicit Meter(const Room* room) : room_(room) {}
  // `bytes` more; false once refused.
  bool charge(std::size_t bytes);
  // Takes what is counted and not yet taken; false once refused.
  bool settle();
  bool refused() const { return refused_; }

 private:
  const Room* room_;
  std::size_t pending_ = 0;
  bool refused_ = false;
};

// What a copy of `value` may take: kValueBytes a value, and the text of its
// strings and member names.
std::size_t copy_bytes(const Json& value);

}  // namespace orvane::json
