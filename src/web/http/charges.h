// What the ledger charges each holder for what it makes the service hold,
// beside the bounds of admission.h it is charged against. The rules that
// are constants live here; the others are named where they live.
#pragma once

#include <chrono>
#include <cstddef>

namespace orvane::web::http::charges {

// read_buffers. A connection reading a request is charged its buffer's whole
// room (kReadBufferLimit, reading.h) and, from its head's first bytes until
// its next request, what the head builds beside the buffer: the parser's
// fields (their text and about 80 bytes each), and the request's copy of them
// (the text again, its target twice, about 170 bytes a field).
inline constexpr std::size_t kHeadLineBytes = 256;
constexpr std::size_t head_cost(std::size_t bytes, std::size_t lines) { return 3 * bytes + kHeadLineBytes * lines; }

// reading_bytes. A body being read is charged the memory handed to it as
// its bytes arrive (Body::append, body.h): doubling, never past its declared
// length, a large one's in whole pages.

// parsing_bytes. A /mcp body parsed on the body lane is charged its bytes,
// then what its parse builds as it reads: the tree estimate of
// base/json_room.h (json::kValueBytes and the rest).

// call_bytes. Bytes a call is charged for each byte of its body while it
// runs: its decoded arguments, the request made of them, and that request's
// text while it is sent, all alive at once during a write.
inline constexpr std::size_t kPerBodyByte = 3;

// Bytes a call is charged for each byte of its YouTrack replies' text as it
// arrives: its buffer grown by powers of two, so up to twice its bytes.
// What is built of a reply is charged apart, as it is built, one byte for
// each byte of its estimate: the tree as it is parsed (json::kValueBytes and
// the rest, an upper bound), the records copied from it (each record and
// list element its size, each copied text and value its bytes), the value
// made of the records and the answer's text as its buffer doubles. A call
// gives none of it back until its answer is made, which it then holds alone
// (HeldCall, held_call.h).
inline constexpr std::size_t kPerReplyByte = 2;

// Once the calls ended since the last trim held this much together (the
// most each held), or kTrimIdleBytes once no call holds anything, the heap's
// free pages are given back to the system (malloc_trim, HeapTrimmer): a tree
// is many small blocks, which freeing leaves mapped, and many calls of a few
// MiB leave as many as one large one; at most once a kTrimInterval, on a
// thread of its own.
inline constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kTrimIdleBytes = 4 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kTrimInterval{1000};

}  // namespace orvane::web::http::charges
