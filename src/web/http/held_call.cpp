/*
 * Charges a tool call's replies, built data and answer to the ledger through CallTurns, which
 * shares the room among calls. Charges and waits end in settle, which records the refusal, whether
 * it can be waited out, and whether the call gave way, the mark run_again acts on. mutex_ guards
 * that record and is released before anything that may wait. keep_held finally swaps the charges
 * for the answer's own and ties the call to the response; destroying the call leaves the turns and
 * reports its peak to the trimmer.
 */
#include "web/http/held_call.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "client/cancel.h"
#include "mcp/session.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"
#include "web/http/transport_log.h"

namespace orvane::web::http {

namespace {

// JSON-RPC's range for errors a server defines: a call refused for what its
// account, or the service, already has in progress.
constexpr std::int32_t kOverShare = -32000;

Response error_answer(unsigned status, const json::Json& id, std::string message) {
  return text_response(status, mcp::error_response(id, mcp::McpError{kOverShare, std::move(message), std::nullopt}),
                       "application/json");
}

}  // namespace

namespace {

using admission::CallTurns;

std::size_t reply_units(std::size_t bytes) {
  // Capping the bytes first keeps the product from wrapping round, which would turn a huge reply
  // into a small charge.
  const std::size_t most = std::numeric_limits<std::size_t>::max() / charges::kPerReplyByte;
  return std::min(bytes, most) * charges::kPerReplyByte;
}

}  // namespace

// Members are initialised in the order the class declares them, and this relies on it: base_,
// most_ and turn_ read place_, and turn_ also takes wakeup_.
HeldCall::HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
                   std::shared_ptr<HeapTrimmer> trimmer, bool runs_again)
    : ledger_(std::move(ledger)), trimmer_(std::move(trimmer)), place_(std::move(place)), base_(place_.bytes.units()), runs_again_(runs_again),
      most_(place_.bytes.units()),
      turn_(place_.bytes, runs_again, wakeup_),
      turn_place_(turns().enter(place_.bytes.holder(), turn_)) {}

HeldCall::~HeldCall() {
  const admission::Holder holder = place_.bytes.holder();
  // turn_ and place_ are still alive here, as members are destroyed after this body, so the turns
  // are left before the call they refer to is gone.
  turns().leave(holder, turn_place_);
  if (trimmer_) trimmer_->ended(most_, ledger_->calls().bytes().held());
}

// Reply bytes are multiplied by kPerReplyByte, while build's bytes count one for one.
bool HeldCall::take(std::size_t bytes) { return charge(reply_units(bytes), false); }

bool HeldCall::build(std::size_t bytes) { return charge(bytes, true); }

bool HeldCall::charge(std::size_t units, bool may_wait) {
  {
    std::lock_guard lock(mutex_);
    // A refusal sticks: further charges fail at once until a granted wait, a new run or unheld
    // clears it.
    if (refused_) return false;
  }
  CallTurns::Outcome outcome = turns().charge(holder(), turn_place_, units);
  // Only a plain refusal is waited out. A call that was wounded, oversized or ended goes straight
  // to settle.
  if (outcome == CallTurns::Outcome::refused && may_wait) {
    log::debug(kTransportTarget, "a tool call is waiting for room where it stands", {{"needs", units}});
    outcome = turns().wait(holder(), turn_place_, units, client::current_cancellation());
  }
  return settle(outcome);
}

bool HeldCall::settle(CallTurns::Outcome outcome) {
  std::lock_guard lock(mutex_);
  waitable_ = false;
  switch (outcome) {
    case CallTurns::Outcome::taken:
      refused_.reset();
      most_ = std::max(most_, place_.bytes.units());
      return true;
    case CallTurns::Outcome::wounded:
      // Refused as its account's own holding is: an older call needs the room.
      refused_ = admission::Refusal{admission::Bound::call_bytes, admission::Side::holder,
                                    ledger_->calls().bytes().bound()};
      // The subtraction cannot go below zero: 900 units with a base of 100 give 800, and 80 units
      // give 0. Even 0 marks the call as having given way, since run_again tests whether a value
      // is set.
      gave_way_ = place_.bytes.units() - std::min(place_.bytes.units(), base_);
      return false;
    case CallTurns::Outcome::refused:
      // Of all the outcomes only this one leaves the call waitable; the refusal itself is fetched
      // below as for the others.
      waitable_ = true;
      [[fallthrough]];
    case CallTurns::Outcome::oversized:
    case CallTurns::Outcome::ended:
      refused_ = turns().refusal(holder(), turn_place_);
      return false;
  }
  return false;
}

bool HeldCall::wait_for_reply(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    if (!refused_ || !waitable_) return false;
  }
  log::debug(kTransportTarget, "a tool call is waiting for room for a reply it asks for again", {{"needs", bytes}});
  const CallTurns::Outcome outcome =
      turns().wait(holder(), turn_place_, reply_units(bytes), client::current_cancellation(), true);
  return settle(outcome);
}

bool HeldCall::expects(std::size_t bytes) {
  // Charges nothing. A reply that fails is recorded as an oversized refusal, so later charges fail
  // too until it is cleared.
  if (admission::fits_alone(ledger_->calls().bytes().bound(), place_.bytes.units(), reply_units(bytes))) return true;
  std::lock_guard lock(mutex_);
  refused_ = admission::Refusal{admission::Bound::call_bytes, admission::Side::oversized,
                                ledger_->calls().bytes().bound()};
  return false;
}

std::string HeldCall::refusal() const {
  std::lock_guard lock(mutex_);
  return refused_ ? admission::sentence(*refused_) : std::string();
}

void HeldCall::writing() {
  {
    std::lock_guard lock(mutex_);
    // From here on run_again declines, as a second run would repeat what was written.
    wrote_ = true;
  }
  turns().wrote(holder(), turn_place_);
}

void HeldCall::release(std::size_t bytes) { turns().give_back(holder(), turn_place_, bytes); }

void HeldCall::release_reply(std::size_t bytes) { release(reply_units(bytes)); }

// gave_way_ stays set, so a call told to give way may still run again after its refusal is
// cleared.
void HeldCall::unheld() {
  std::lock_guard lock(mutex_);
  refused_.reset();
  waitable_ = false;
}

std::optional<admission::Refusal> HeldCall::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::size_t HeldCall::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::optional<admission::Refusal> HeldCall::hold_answer(std::size_t bytes) {
  if (turns().hold_only(holder(), turn_place_, bytes) == CallTurns::Outcome::taken) {
    std::lock_guard lock(mutex_);
    // The answer can be larger than all it replaces, so the peak may rise here too.
    most_ = std::max(most_, place_.bytes.units());
    return std::nullopt;
  }
  return turns().refusal(holder(), turn_place_);
}

std::size_t HeldCall::most_held() const {
  std::lock_guard lock(mutex_);
  return most_;
}

bool HeldCall::run_again() {
  std::size_t held = 0;
  {
    std::lock_guard lock(mutex_);
    if (!gave_way_ || !runs_again_ || wrote_) return false;
    held = *gave_way_;
  }
  // May block until the room is granted, hence the copy of gave_way_ taken above and no lock held
  // here.
  if (turns().run_again(holder(), turn_place_, held, client::current_cancellation()) != CallTurns::Outcome::taken) {
    std::lock_guard lock(mutex_);
    refused_ = turns().refusal(holder(), turn_place_);
    // Forgotten, so that another run_again returns false at once instead of waiting again.
    gave_way_.reset();
    return false;
  }
  std::lock_guard lock(mutex_);
  // Left set, the old refusal would fail the new run's first charge.
  refused_.reset();
  waitable_ = false;
  gave_way_.reset();
  ++runs_;
  log::debug(kTransportTarget, "running a tool call again: the older call it gave way to has ended",
             {{"runs", runs_}, {"needs", held}});
  return true;
}

Response refuse_call(const json::Json& id, const admission::Refusal& refusal) {
  admission::log_refusal(kTransportTarget, "a tool call", refusal);
  Response response = error_answer(refusal.status(), id, admission::sentence(refusal));
  // An oversized call would meet the same bound again, so it is not invited to retry.
  if (refusal.side != admission::Side::oversized) response.headers.add("retry-after", "1");
  response.close_connection = true;
  return response;
}

Response call_error(const json::Json& id, const admission::Refusal& refusal) {
  std::string said = admission::sentence(refusal);
  log::warn(kTransportTarget, fmt::format("ending a tool call: {}", said),
            {{"bound", std::string(admission::name(refusal.bound))}, {"limit", refusal.limit}});
  return error_answer(200, id, std::move(said));
}

Response keep_held(Response response, const json::Json& id, const std::shared_ptr<HeldCall>& held) {
  // Charges the capacity, not the size, as that is the memory the string holds.
  if (auto refusal = held->hold_answer(response.body.capacity())) {
    response = call_error(id, *refusal);
    // The error replaces the refused answer and is charged in its stead; a refusal of this charge
    // changes nothing.
    held->hold_answer(response.body.capacity());
  }
  log::debug(kTransportTarget, "answering a tool call",
             {{"answer_bytes", response.body.size()}, {"most_held", held->most_held()}});
  // Shared ownership keeps the accounting open for as long as the response, or a copy of it,
  // exists.
  response.held = held;
  return response;
}

}  // namespace orvane::web::http
