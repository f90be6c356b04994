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

HeldCall::HeldCall(std::shared_ptr<admission::Ledger> ledger, admission::CallShares::Place place,
                   std::shared_ptr<HeapTrimmer> trimmer, bool runs_again)
    : ledger_(std::move(ledger)), trimmer_(std::move(trimmer)), place_(std::move(place)),
      limit_(ledger_->calls().bytes().bound()), base_(place_.bytes.units()), runs_again_(runs_again),
      most_(place_.bytes.units()), order_place_(ledger_->calls().order().enter(place_.bytes.holder(), *this)) {}

HeldCall::~HeldCall() {
  admission::CallOrder& order = ledger_->calls().order();
  order.withdraw(place_.bytes.holder(), promised_);
  order.leave(place_.bytes.holder(), order_place_);
  if (trimmer_) trimmer_->ended(most_, ledger_->calls().bytes().held() - place_.bytes.units());
}

bool HeldCall::take(std::size_t bytes) {
  const std::size_t most = std::numeric_limits<std::size_t>::max() / charges::kPerReplyByte;
  return charge(std::min(bytes, most) * charges::kPerReplyByte);
}

std::string HeldCall::refusal() const {
  std::lock_guard lock(mutex_);
  return refused_ ? admission::sentence(*refused_) : std::string();
}

void HeldCall::writing() {
  std::lock_guard lock(mutex_);
  wrote_ = true;
  giving_way_ = false;
}

void HeldCall::release(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  const std::size_t holding = place_.bytes.units();
  place_.bytes.shrink_to(holding - std::min(bytes, holding - std::min(base_, holding)));
}

void HeldCall::release_reply(std::size_t bytes) {
  const std::size_t most = std::numeric_limits<std::size_t>::max() / charges::kPerReplyByte;
  release(std::min(bytes, most) * charges::kPerReplyByte);
}

void HeldCall::unheld() {
  std::lock_guard lock(mutex_);
  refused_.reset();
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
  std::lock_guard lock(mutex_);
  const std::size_t holding = place_.bytes.units();
  if (bytes <= holding) {
    place_.bytes.shrink_to(bytes);
    return std::nullopt;
  }
  if (auto side = place_.bytes.add(bytes - holding))
    return admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes - holding), limit_};
  most_ = std::max(most_, place_.bytes.units());
  return std::nullopt;
}

std::size_t HeldCall::most_held() const {
  std::lock_guard lock(mutex_);
  return most_;
}

bool HeldCall::charge(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (refused_) return false;
  if (giving_way_) {
    // Refused as its account's own holding is: an older call needs the room.
    refused_ = admission::Refusal{admission::Bound::call_bytes, admission::Side::holder, limit_};
    need_ = place_.bytes.units();
    return false;
  }
  if (auto side = place_.bytes.add(bytes)) {
    refused_ = admission::Refusal{admission::Bound::call_bytes, side_of(*side, bytes), limit_};
    need_ = place_.bytes.units() + bytes;
    return false;
  }
  most_ = std::max(most_, place_.bytes.units());
  return true;
}

bool HeldCall::give_way() {
  std::lock_guard lock(mutex_);
  if (!runs_again_ || wrote_) return false;
  giving_way_ = true;
  return true;
}

namespace {

// How long a call waiting for its turn sleeps at most before it looks again:
// room given back by other accounts' calls wakes none of it.
constexpr std::chrono::milliseconds kTurnLookAgain{200};

}  // namespace

bool HeldCall::run_again() {
  const admission::Holder holder = place_.bytes.holder();
  admission::CallOrder& order = ledger_->calls().order();
  std::size_t need = 0, want = 0;
  {
    std::lock_guard lock(mutex_);
    if (!refused_ || !runs_again_ || wrote_ || refused_->bound != admission::Bound::call_bytes ||
        refused_->side == admission::Side::oversized)
      return false;
    need = need_ > base_ ? need_ - base_ : 0;
  }
  const std::size_t older = order.older(holder, order_place_);
  // The oldest refused where its last run was, no further, is held back by
  // other accounts' calls, not by its own: running again would only repeat.
  if (older == 0 && last_need_ > 0 && need <= last_need_) return false;
  {
    std::lock_guard lock(mutex_);
    // All but its request: what it built is freed by now, its tool having returned.
    place_.bytes.shrink_to(base_);
  }
  if (older == 0) last_need_ = need;
  order.withdraw(holder, std::exchange(promised_, 0));
  order.wake(holder);
  if (older == 0) {
    order.claim(holder, order_place_);
    // It waits for room to go further than it went, twice as far up to what
    // an account alone may hold, so that each run gets further than the last.
    want = 2 * need;
  }
  const client::Cancellation* cancellation = client::current_cancellation();
  while (!turn_come(older, need, want)) {
    if (cancellation && cancellation->cancelled()) return false;
    client::engine::pause_until_woken(kTurnLookAgain, wakeup_);
  }
  if (cancellation && cancellation->cancelled()) return false;
  promised_ = need;
  order.promise(holder, need);
  std::lock_guard lock(mutex_);
  refused_.reset();
  giving_way_ = false;
  need_ = 0;
  ++runs_;
  log::debug(kTransportTarget, "running a tool call again: its account's room is free for it",
             {{"runs", runs_}, {"needs", need}});
  return true;
}

bool HeldCall::turn_come(std::size_t older, std::size_t need, std::size_t want) const {
  const admission::Holder holder = place_.bytes.holder();
  const admission::CallOrder& order = ledger_->calls().order();
  const admission::FairShare& bytes = ledger_->calls().bytes();
  const std::size_t now_older = order.older(holder, order_place_);
  // The oldest waits only for the room, which the younger ones give back:
  // what it wants, or what it needs once its account could not take more
  // were it alone.
  if (now_older == 0) {
    const std::size_t holding = bytes.held_by(holder);
    return bytes.admits(holder, std::max(need, want)) ||
           (bytes.admits(holder, need) && !admission::fits_alone(limit_, holding, want));
  }
  // A younger one waits for an older one to end, and for room beside what
  // those already running again are expected to take.
  if (now_older >= older || order.claimed_before(holder, order_place_)) return false;
  return bytes.admits(holder, need + order.promised(holder));
}

admission::Side HeldCall::side_of(admission::Side side, std::size_t units) const {
  return admission::fits_alone(limit_, place_.bytes.units(), units) ? side : admission::Side::oversized;
}

Response refuse_call(const json::Json& id, const admission::Refusal& refusal) {
  admission::log_refusal(kTransportTarget, "a tool call", refusal);
  Response response = error_answer(refusal.status(), id, admission::sentence(refusal));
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
  if (auto refusal = held->hold_answer(response.body.capacity())) {
    response = call_error(id, *refusal);
    held->hold_answer(response.body.capacity());
  }
  log::debug(kTransportTarget, "answering a tool call",
             {{"answer_bytes", response.body.size()}, {"most_held", held->most_held()}});
  response.held = held;
  return response;
}

}  // namespace orvane::web::http
