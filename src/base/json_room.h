// Strict JSON reading that charges what it holds as it reads: for readers of
// untrusted bodies whose tree and parse, not their text, is what they hold.
// Apart from base/json.h, which nearly every file includes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace orvane::json {

// The memory a parse holds, counted as it reads, before it is spent: an
// upper bound of what the parser allocates, whatever the text, a parse that
// fails included, every block as glibc's malloc lays it out (heap_block).
// The tree: every value kValueBytes (its place in its container, with the
// container's room to grow, or the container itself), a string kStringBytes
// more and the block its text was decoded in, a member name kNameBytes more
// (its place among the object's members while they are read, with their
// room to grow, its place in the object they are moved to at its end, and
// in a long object's index of names) and the block its text is copied to.
// The lexer, byte by byte: the text read since the last string or number
// began (kept for its error messages) and the decoded text being read,
// each in a buffer grown by doubling, its old block counted while the new
// one is filled. A body is charged the most it holds at once: 4 MiB of
// nested empty arrays about 130 MiB, 4 MiB of one string, or of a token the
// parse fails in, about 15 MiB.
inline constexpr std::size_t kValueBytes = 80;
inline constexpr std::size_t kStringBytes = 48;
inline constexpr std::size_t kNameBytes = 208;

// Told of a parse's bytes as it reads, each step taken before the bytes it
// counts are spent; the steps double from the first up to kRoomStep and are
// no smaller from then on, so that a bound shared by many parses is not
// locked for each value. False stops the parse, which then fails (the
// room's owner knows why). The steps add up to the most the parse held at
// once, and less than that again or a kRoomStep more.
using Room = std::function<bool(std::size_t bytes)>;
inline constexpr std::size_t kRoomStep = 64 * 1024;

// `parse`, each step of what it holds first taken from `room`.
Result<Json> parse(std::string_view text, const Room& room, Repeats repeats = Repeats::keep_last);
// `parse_document` the same way.
Result<Document> parse_document(std::string_view text, const Room& room);
// `locate` the same way: absent too once the room refuses.
std::optional<Position> locate(std::string_view text, const Path& path, const Room& room);

// `pretty` within `room`: the text counted first, each piece taken from the
// room as it is counted (in its steps), then written once into one string of
// its exact length, no buffer grown by doubling. Fails, nothing written,
// once the room refuses a step.
Result<std::string> pretty(const Json& value, const Room& room);
// `compact` the same way, but its whole length, once counted, taken from
// `room` at once: for a text of what was already taken, such as an answer
// written around its tool's text.
Result<std::string> compact(const Json& value, const Room& room);

// Counts the bytes a builder holds and takes them from a room before they are
// spent, in steps that double from the first up to kRoomStep and are no
// smaller from then on; without a room it only counts. Once the room
// refuses, every later charge is refused too. The parser's own count, and
// that of builders of what is made of its trees.
class Meter {
 public:
  explicit Meter(const Room* room) : room_(room) {}
  // `bytes` more held, taken first; false once refused.
  bool charge(std::size_t bytes);
  // `bytes` of what was charged no longer held: later charges take from
  // the room only past the most held at once.
  void free(std::size_t bytes) { held_ -= std::min(bytes, held_); }
  // Whether all that was charged was taken (nothing is left to take).
  bool settle() const { return !refused_; }
  bool refused() const { return refused_; }
  // What was taken from the room ahead of what is held now (a step's rest).
  std::size_t ahead() const { return taken_ > held_ ? taken_ - held_ : 0; }

 private:
  const Room* room_;
  std::size_t held_ = 0;
  std::size_t taken_ = 0;
  bool refused_ = false;
};

// Frees `value`'s tree leaves first, so that no container is destroyed
// holding values: nlohmann's destructor moves a container's values to a
// stack it allocates, as large again as the widest level and more while it
// grows, with the tree still held. `value` is null afterwards.
void dismantle(Json& value);

// What a copy of `value` may take: kValueBytes a value, a member's name
// more, and the blocks of the text of its strings and member names.
std::size_t copy_bytes(const Json& value);

// The heap a block of `bytes` takes from glibc's malloc on a 64-bit system:
// an 8-byte header, rounded up to 16 bytes and at least 32, or a free block
// up to 16 bytes larger handed out whole; a large one, mapped on its own,
// in whole pages.
constexpr std::size_t heap_block(std::size_t bytes) {
  const std::size_t chunk = std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
  return chunk < 128 * 1024 ? chunk + 16 : (chunk + 8 + 4095) / 4096 * 4096;
}

}  // namespace orvane::json
