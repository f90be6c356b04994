// The ledger of what the connections and their requests hold, each part
// under its bound and charged to its holder.
#pragma once

#include <cstddef>
#include <expected>

#include "web/http/admission_settings.h"
#include "web/http/call_turns.h"
#include "web/http/fair_share.h"
#include "web/http/refusal.h"

namespace orvane::web::http::admission {

// The tool calls in progress (Settings::calls) and the bytes they hold
// (Settings::call_bytes), each shared fairly by the callers: a call takes a
// place in both or in neither. What all accounts' calls hold together never
// passes call_bytes: every byte is taken before it is spent and what a call
// frees is given back as it is freed (HeldCall), so the turns (CallTurns)
// overshoot nothing; a call giving way holds what it took until it has
// unwound, at most its next step (kRoomStep, or a transfer's chunk) refused.
// From any thread.
class CallShares {
 public:
  // A call's places, given back when it ends.
  struct Place {
    FairShare::Ticket call;
    FairShare::Ticket bytes;
  };

  explicit CallShares(const Settings& settings)
      : calls_(settings.calls), bytes_(settings.call_bytes), turns_(bytes_) {}

  // A place for one more call of `holder` holding `bytes` at first, or the
  // bound it would pass.
  std::expected<Place, Refusal> admit(Holder holder, std::size_t bytes);
  const FairShare& calls() const { return calls_; }
  const FairShare& bytes() const { return bytes_; }
  CallTurns& turns() { return turns_; }

 private:
  FairShare calls_;
  FairShare bytes_;
  CallTurns turns_;
};

// What the connections and their requests hold, each part under its bound
// of Settings and charged to its holder (charges.h says for what): a
// connection's place to the connection; its read buffer with what its head
// builds, its body's memory as handed out, the body's parse, its event
// stream and its calls with their bytes to the account once its head names
// one, else to the connection. Every bound but the connections is shared
// fairly, so a flood of heads or of an account's requests is refused before
// a new connection's first head. From any thread.
//
// Not counted here, each under a bound of its own: the connections past
// their last answer that drain what their client still sends, which leave
// their place here and take one of the server's draining Admission (as many
// as Settings::connections, session.cpp; past it they close undrained); the
// password-hashing requests running or waiting for a thread (ServerOptions::
// hashing_threads and hashing_queue, HandlerLanes; past it 503); and the
// freed body mappings kept for the next bodies (BodyMemory, up to four body
// limits, session.cpp).
class Ledger {
 public:
  explicit Ledger(const Settings& settings);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  const Settings& settings() const { return settings_; }
  Admission& connections() { return connections_; }
  // One unit a byte of a read buffer or of what a head builds.
  FairShare& read_buffers() { return read_buffers_; }
  FairShare& reading() { return reading_; }
  FairShare& parsing() { return parsing_; }
  FairShare& streams() { return streams_; }
  CallShares& calls() { return calls_; }
  const Admission& connections() const { return connections_; }
  const FairShare& read_buffers() const { return read_buffers_; }
  const FairShare& reading() const { return reading_; }
  const FairShare& parsing() const { return parsing_; }
  const FairShare& streams() const { return streams_; }
  const CallShares& calls() const { return calls_; }

 private:
  const Settings settings_;
  Admission connections_;
  FairShare read_buffers_;
  FairShare reading_;
  FairShare parsing_;
  FairShare streams_;
  CallShares calls_;
};

}  // namespace orvane::web::http::admission

