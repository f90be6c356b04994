// A tool call's accounting in the ledger: its place among the calls and the
// bytes it is charged for (charges.h) from its admission until its answer's
// last byte is written, and the answers of a call refused or ended at a bound.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.h"
#include "client/client.h"
#include "client/wakeup.h"
#include "web/http/admission.h"
#include "web/http/message.h"

namespace orvane::web::http {

class HeapTrimmer;

// A tool call's place in the ledger, from its admission until its answer's
// last byte is written (the answer keeps it), charged to its account for
// what the call holds meanwhile (charges.h): its request at first, each of
// its replies as it arrives and what it builds of them, then its answer
// alone. The client charges the replies on its transfers' thread while the
// call waits, what is built of them on the call's thread. Once it ends it
// tells the heap trimmer the most it held.
//
// What it frees is given back as it is freed (a reply's text, a parsed tree,
// a page of records), so that its charge follows what it holds. It takes its
// turns at the room with the other calls (admission::CallTurns): refused
// room, it waits where it stands, keeping what it read, on its own thread
// (a reply refused on the transfers' thread is waited for by the client,
// which then asks for it again); told by an older call to give way, a call
// that may run again (it has written nothing and its tool reads only) gives
// back all but its request, and runs again from its start once granted the
// room it held.
class HeldCall final : public client::ReplyBudget {
 public:
  // `runs_again`: whether the call's tool may be run again from its start.
  HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
           std::shared_ptr<HeapTrimmer> trimmer, bool runs_again = false);
  ~HeldCall() override;

  bool take(std::size_t bytes) override;
  bool build(std::size_t bytes) override;
  bool wait_for_reply(std::size_t bytes) override;
  bool expects(std::size_t bytes) override;
  std::string refusal() const override;
  void writing() override;
  void release(std::size_t bytes) override;
  void release_reply(std::size_t bytes) override;
  // What was charged of the reply stays charged until the call ends.
  void unheld() override;

  // The refusal of a reply that passed the call's share, if one did.
  std::optional<admission::Refusal> refused() const;

  // After a run refused for room: whether the call is to run again, having
  // given way to an older call, given back all but its request and waited
  // to be granted what it held (false at once when it was not told to give
  // way or may not run again, or when it is cancelled while it waits).
  bool run_again();

  // From now on the call holds only its answer of `bytes`; the refusal of
  // the bound when that passes its share (it then holds what it held).
  std::optional<admission::Refusal> hold_answer(std::size_t bytes);
  // The most the call held at once so far.
  std::size_t most_held() const;

  // How many times the call ran again.
  std::size_t runs() const;

 private:
  // `units` more; on the call's own thread (`may_wait`) a refusal for room
  // is waited out where the call stands.
  bool charge(std::size_t units, bool may_wait);
  // What a charge or wait came to; false, the refusal kept, unless taken.
  bool settle(admission::CallTurns::Outcome outcome);
  admission::Holder holder() const { return place_.bytes.holder(); }
  admission::CallTurns& turns() const { return ledger_->calls().turns(); }

  // Kept for the place, which must not outlive its shares.
  const std::shared_ptr<admission::Ledger> ledger_;
  const std::shared_ptr<HeapTrimmer> trimmer_;
  mutable std::mutex mutex_;
  admission::CallShares::Place place_;
  // What it was admitted with: its request, held until it ends.
  const std::size_t base_;
  const bool runs_again_;
  std::size_t runs_ = 0;
  // The most the call held at once.
  std::size_t most_;
  std::optional<admission::Refusal> refused_;
  // Its last refusal was for room it may wait for (a reply's, on the
  // transfers' thread).
  bool waitable_ = false;
  // Told to give way: what it held past its request when it did.
  std::optional<std::size_t> gave_way_;
  bool wrote_ = false;
  client::engine::Wakeup wakeup_;
  admission::CallTurns::Call turn_;
  // Its place in the turns; last, so that it enters once the rest is made.
  const std::uint64_t turn_place_;
};

// The answer to a tools/call refused at `refusal`'s bound, at once, with
// Retry-After. Its connection closes: a connection kept idle would still
// count against the server's connection cap.
Response refuse_call(const json::Json& id, const admission::Refusal& refusal);

// The answer to a tools/call that ran and passed `refusal`'s bound: a
// JSON-RPC error saying which. Not a refusal to try again at once: the
// call's writes, if any, were made.
Response call_error(const json::Json& id, const admission::Refusal& refusal);

// The answer of a call holding `held`: charged to it in place of all it held
// before, and keeping it until written. One that passes the call's share is
// answered with the bound's error instead.
Response keep_held(Response response, const json::Json& id, const std::shared_ptr<HeldCall>& held);

}  // namespace orvane::web::http
