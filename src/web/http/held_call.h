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
#include "web/http/admission.h"
#include "web/http/message.h"

namespace orvane::web::http {

class HeapTrimmer;

// A tool call's place in the ledger, from its admission until its answer's
// last byte is written (the answer keeps it), charged to its account for
// what the call holds meanwhile (charges.h): its request at first, each of
// its replies as it arrives and what it builds of them, then its answer
// alone. The client charges the replies on its transfers' thread while the
// call waits, what is built of them on the call's thread. A call that held
// much asks for the heap to be trimmed once it ends.
class HeldCall final : public client::ReplyBudget {
 public:
  HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
           std::shared_ptr<HeapTrimmer> trimmer);
  ~HeldCall() override;

  bool take(std::size_t bytes) override;
  bool build(std::size_t bytes) override { return charge(bytes); }
  std::string refusal() const override;
  // What was charged of the reply stays charged until the call ends.
  void unheld() override;

  // The refusal of a reply that passed the call's share, if one did.
  std::optional<admission::Refusal> refused() const;

  // From now on the call holds only its answer of `bytes`; the refusal of
  // the bound when that passes its share (it then holds what it held).
  std::optional<admission::Refusal> hold_answer(std::size_t bytes);

 private:
  bool charge(std::size_t bytes);

  // The side a refusal of `units` more is due to: this call's own size when
  // with them it would pass what its account alone may hold.
  admission::Side side_of(admission::Side side, std::size_t units) const;

  // Kept for the place, which must not outlive its shares.
  const std::shared_ptr<admission::Ledger> ledger_;
  const std::shared_ptr<HeapTrimmer> trimmer_;
  mutable std::mutex mutex_;
  admission::CallShares::Place place_;
  const std::size_t limit_;
  // The most the call held at once.
  std::size_t most_;
  std::optional<admission::Refusal> refused_;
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
