// What a tool call is charged in the ledger for what it holds, beside the
// bounds of admission.h it is charged against (Settings::call_bytes, and
// call_time for how long it may work).
#pragma once

#include <chrono>
#include <cstddef>

namespace orvane::web::http::charges {

// Bytes a call is charged for each byte of its body while it runs: its
// decoded arguments, the request made of them, and that request's text while
// it is sent, all alive at once during a write.
inline constexpr std::size_t kPerBodyByte = 3;

// Bytes a call is charged for each byte of its YouTrack replies' text as it
// arrives: its buffer grown by powers of two, so up to twice its bytes.
// What is built of a reply is charged apart, as it is built, one byte for
// each byte of its estimate: the tree as it is parsed (json::kValueBytes and
// the rest, an upper bound), the records copied from it (each record and
// list element its size, each copied text and value its bytes), the value
// made of the records and the answer's text as its buffer doubles. A call
// gives none of it back until its answer is made, which it then holds alone.
inline constexpr std::size_t kPerReplyByte = 2;

// Once a call that held this much ends, the heap's free pages are given back
// to the system (malloc_trim): a tree is many small blocks, which freeing
// leaves mapped; at most once a kTrimInterval, on a thread of its own.
inline constexpr std::size_t kTrimAfterBytes = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kTrimInterval{1000};

}  // namespace orvane::web::http::charges
