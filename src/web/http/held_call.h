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
// a page of records), so that its charge follows what it holds. It has its
// place in its account's order of calls (admission::CallOrder): refused for
// room, a call that may run again (it has written nothing and its tool reads
// only) gives back all but its request and waits, its fiber suspended, for
// its turn within the call's time: the oldest once the younger ones it told
// to give way have given back, a younger one once an older one has ended.
class HeldCall final : public client::ReplyBudget, private admission::CallOrder::Member {
 public:
  // `runs_again`: whether the call's tool may be run again from its start.
  HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
           std::shared_ptr<HeapTrimmer> trimmer, bool runs_again = false);
  ~HeldCall() override;

  bool take(std::size_t bytes) override;
  bool build(std::size_t bytes) override { return charge(bytes); }
  std::string refusal() const override;
  void writing() override;
  void release(std::size_t bytes) override;
  void release_reply(std::size_t bytes) override;
  // What was charged of the reply stays charged until the call ends.
  void unheld() override;

  // The refusal of a reply that passed the call's share, if one did.
  std::optional<admission::Refusal> refused() const;

  // After a run refused for room: whether the call is to run again, having
  // given back all but its request and waited for its turn (false at once
  // when it may not, or when it is cancelled while it waits).
  bool run_again();

  // From now on the call holds only its answer of `bytes`; the refusal of
  // the bound when that passes its share (it then holds what it held).
  std::optional<admission::Refusal> hold_answer(std::size_t bytes);
  // The most the call held at once so far.
  std::size_t most_held() const;

  // How many times the call ran again.
  std::size_t runs() const;

 private:
  bool charge(std::size_t bytes);
  bool give_way() override;
  void wake() override { wakeup_.wake(); }
  // Whether a call given back to its request may run again now; `older`:
  // how many calls of its account were older when it gave way; `need`: the
  // room it took when refused; `want`: the room the oldest waits for, to go
  // further than its last run.
  bool turn_come(std::size_t older, std::size_t need, std::size_t want) const;

  // The side a refusal of `units` more is due to: this call's own size when
  // with them it would pass what its account alone may hold.
  admission::Side side_of(admission::Side side, std::size_t units) const;

  // Kept for the place, which must not outlive its shares.
  const std::shared_ptr<admission::Ledger> ledger_;
  const std::shared_ptr<HeapTrimmer> trimmer_;
  mutable std::mutex mutex_;
  admission::CallShares::Place place_;
  const std::size_t limit_;
  // What it was admitted with: its request, held until it ends.
  const std::size_t base_;
  const bool runs_again_;
  // The most the call held at once.
  std::size_t most_;
  std::optional<admission::Refusal> refused_;
  // What it held when refused, with what it was refused.
  std::size_t need_ = 0;
  // What it needed when last refused as its account's oldest, less its request.
  std::size_t last_need_ = 0;
  // Promised to its account's order while it runs again.
  std::size_t promised_ = 0;
  bool wrote_ = false;
  // Told by an older call to give way: its next charge is refused.
  bool giving_way_ = false;
  std::size_t runs_ = 0;
  client::engine::Wakeup wakeup_;
  // Its place in its account's order; last, so that it enters once the rest is made.
  const std::uint64_t order_place_;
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
