/*
 * Decides how much of a bounded resource each client may hold, and turns a refusal into text, a
 * log entry and an HTTP response. The rule itself is the pure function fair_refusal; FairShare
 * applies it under its mutex to running sums and hands out Tickets that carry the units taken
 * until they are given back. CallShares pairs two such shares for a tool call, while CallOrder
 * keeps each holder's calls in order of arrival and tells younger ones to give way. A refusal
 * starts as a Side, gains its bound and limit in a Refusal, and ends in sentence. Admission is a
 * plain atomic counter without shares, and Ledger builds the shares from Settings.
 */
#include "web/http/admission.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "web/http/message.h"

namespace orvane::web::http::admission {

// At least 1, so that a small bound still has a first unit: 400 gives 1, while 192 MiB gives 192
// KiB.
std::size_t first_units(std::size_t bound) { return std::max<std::size_t>(1, bound / 1024); }

bool fair_admits(std::size_t bound, std::size_t total, std::size_t holding, std::size_t units) {
  return fair_admits(bound, first_units(bound), total, holding, units);
}

// Keeps a quarter of the bound for first units and asks as a holder that is not anonymous, so the
// anonymous part plays no role here.
bool fair_admits(std::size_t bound, std::size_t first, std::size_t total, std::size_t holding, std::size_t units) {
  return !fair_refusal(ShareRule{bound, first, bound / 4}, Holding{total, 0, holding, false}, units);
}

// Judges a request for `units` against sums the caller has read; it changes nothing. First comes
// the hard bound, then the free pass for first units, then three tests that must all hold. With a
// bound of 400, 100 kept and a first of 1, a lone holder reaches 200 (200 held, 200 free) and is
// refused the 201st; a second holder then reaches 100, with 300 taken and 100 free.
std::optional<Side> fair_refusal(const ShareRule& rule, const Holding& now, std::size_t units) {
  if (units == 0) return std::nullopt;
  const std::size_t bound = rule.bound;
  // A holding past the total is no state the share keeps; refusing it keeps
  // the sums below from wrapping.
  if (now.holder > now.total || now.total > bound || units > bound - now.total)
    return now.holder > 0 ? Side::holder : Side::service;
  // Cannot wrap, since `units` was just found to be at most `bound - total`.
  const std::size_t after = now.total + units;
  const std::size_t then_held = now.holder + units;  // at most `after`
  // First units skip the share tests below and need only room in the bound, which is how the kept
  // part is reached: with 300 of 400 taken, a newcomer's first call still passes here.
  if (then_held <= rule.first) return std::nullopt;
  // A holder may hold no more than what stays free once the units are taken, so its share shrinks
  // as others take more.
  const bool own = then_held <= bound - after;
  const bool outside_kept = after <= bound - std::min(rule.kept, bound);
  bool within_anonymous = true;
  if (now.anonymous) {
    // anonymous_past_first already counts what this holder has past its first units. That part is
    // taken out before its new part is put in, or it would count twice. The limit is tested by
    // subtraction, so the sum of both parts cannot wrap.
    const std::size_t was_past = now.holder > rule.first ? now.holder - rule.first : 0;
    const std::size_t others = now.anonymous_past_first - std::min(was_past, now.anonymous_past_first);
    const std::size_t past = then_held - rule.first;
    within_anonymous = past <= rule.anonymous && others <= rule.anonymous - past;
  }
  if (own && outside_kept && within_anonymous) return std::nullopt;
  // The connections not signed in are to blame where their part alone
  // refused it: it would not hold more than stays free.
  if (own && !within_anonymous) return Side::anonymous;
  // A holder with nothing yet cannot free room by waiting for its own work to end, so the service
  // is named instead.
  return now.holder > 0 ? Side::holder : Side::service;
}

// The source is left with no share and no units, so the units have one owner and are given back
// once.
FairShare::Ticket::Ticket(Ticket&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)), holder_(other.holder_), units_(std::exchange(other.units_, 0)) {}

FairShare::Ticket& FairShare::Ticket::operator=(Ticket&& other) noexcept {
  // The units held so far go back before the other ticket's are taken over. Without the self
  // check, release would give back units and leave the ticket empty.
  if (this != &other) {
    release();
    share_ = std::exchange(other.share_, nullptr);
    holder_ = other.holder_;
    units_ = std::exchange(other.units_, 0);
  }
  return *this;
}

// add answers with the refusing side, so an empty answer means success; a ticket without a share
// cannot grow.
bool FairShare::Ticket::grow(std::size_t units) { return share_ && !add(units); }

std::optional<Side> FairShare::Ticket::add(std::size_t units) {
  if (!share_) return Side::service;
  // The share is asked first and units_ follows only on success, so a refusal leaves the ticket as
  // it was.
  if (auto refused = share_->take(holder_, units)) return refused;
  units_ += units;
  return std::nullopt;
}

// Gives back only the difference: from 10 units to 4 it returns 6. A target at or above the
// present size changes nothing, so this never takes units.
void FairShare::Ticket::shrink_to(std::size_t units) {
  if (!share_ || units >= units_) return;
  share_->give_back(holder_, units_ - units);
  units_ = units;
}

// Zeroing units_ makes a second call harmless. The share is kept, so the ticket can grow again
// afterwards.
void FairShare::Ticket::release() {
  if (share_ && units_ > 0) share_->give_back(holder_, units_);
  units_ = 0;
}

std::optional<Side> FairShare::Ticket::move_to(Holder holder) {
  if (!share_) return Side::service;
  // FairShare::move reads both holdings before it writes either, so with equal holders the second
  // write would put the units on top of a holding they were already part of. A holder of 10 moving
  // 10 to itself would end with 20.
  if (holder == holder_) return std::nullopt;
  if (auto refused = share_->move(holder_, holder, units_)) return refused;
  // Set only after the share has moved the units; on a refusal the ticket stays charged to the old
  // holder, and its later release must go there.
  holder_ = holder;
  return std::nullopt;
}

std::expected<FairShare::Ticket, Side> FairShare::admit(Holder holder, std::size_t units) {
  if (auto refused = take(holder, units)) return std::unexpected(*refused);
  return Ticket(*this, holder, units);
}

// The same as admit for callers that need no reason: the refusing side is dropped.
std::optional<FairShare::Ticket> FairShare::enter(Holder holder, std::size_t units) {
  auto admitted = admit(holder, units);
  if (!admitted) return std::nullopt;
  return std::move(*admitted);
}

// The side that refused the units, or nothing once they are taken.
std::optional<Side> FairShare::take(Holder holder, std::size_t units) {
  // Zero units are granted without an entry in held_, which therefore lists only holders that hold
  // something.
  if (units == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  const bool anonymous = holder.kind == Holder::Kind::connection;
  // The verdict and the booking happen under one lock, so two callers cannot both be granted the
  // same last room.
  if (auto refused = fair_refusal(rule_, Holding{total_, anonymous_past_, holding, anonymous}, units)) return refused;
  total_ += units;
  set_holding(holder, holding, holding + units);
  return std::nullopt;
}

// `units` must not exceed what the holder has, or the sums wrap; a ticket keeps to this by
// returning only what it took. An unknown holder is ignored.
void FairShare::give_back(Holder holder, std::size_t units) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  if (it == held_.end()) return;
  total_ -= units;
  set_holding(holder, it->second, it->second - units);
}

// The side that refused `units` of `from` to `to`, or nothing once they are
// moved. They are judged as taken anew by `to` from what the others hold.
std::optional<Side> FairShare::move(Holder from, Holder to, std::size_t units) {
  if (units == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Throws std::out_of_range when `from` holds nothing, so the units must have been taken under
  // that holder before.
  const std::size_t from_holds = held_.at(from);
  std::size_t others_past = anonymous_past_;
  // When `from` is a connection, its units leave the anonymous sum before `to` is judged;
  // otherwise they would count against the anonymous part while being moved out of it.
  if (from.kind == Holder::Kind::connection)
    others_past -= past_first(from_holds) - past_first(from_holds - units);
  auto to_it = held_.find(to);
  const std::size_t holding = to_it == held_.end() ? 0 : to_it->second;
  const bool anonymous = to.kind == Holder::Kind::connection;
  if (auto refused = fair_refusal(rule_, Holding{total_ - units, others_past, holding, anonymous}, units))
    return refused;
  // total_ stays as it is, because the units only change hands. Nothing is written before the
  // verdict, so a refused move leaves both holders untouched.
  set_holding(from, from_holds, from_holds - units);
  set_holding(to, holding, holding + units);
  return std::nullopt;
}

// The one place that writes held_ and anonymous_past_, which keeps the two in step. `before` must
// be the holder's present holding, since its part is subtracted from the sum; total_ is left to
// the caller. The caller holds mutex_.
void FairShare::set_holding(Holder holder, std::size_t before, std::size_t after) {
  if (holder.kind == Holder::Kind::connection) anonymous_past_ = anonymous_past_ - past_first(before) + past_first(after);
  if (after == 0) {
    held_.erase(holder);
  } else {
    held_[holder] = after;
  }
}

std::size_t FairShare::anonymous_past_first() const {
  std::lock_guard lock(mutex_);
  return anonymous_past_;
}

// Asks what take would ask without booking anything. The lock ends with the call, so the answer
// may be outdated by the time it is used; only a ticket secures room.
bool FairShare::admits(Holder holder, std::size_t units) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  const bool anonymous = holder.kind == Holder::Kind::connection;
  return !fair_refusal(rule_, Holding{total_, anonymous_past_, holding, anonymous}, units);
}

std::size_t FairShare::held() const {
  std::lock_guard lock(mutex_);
  return total_;
}

std::size_t FairShare::held_by(Holder holder) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  return it == held_.end() ? 0 : it->second;
}

std::size_t FairShare::holders() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

// Takes the call's place first and its bytes second. When the bytes are refused, the call's ticket
// goes out of scope with the return, and the refusal names the bytes' bound.
std::expected<CallShares::Place, Refusal> CallShares::admit(Holder holder, std::size_t bytes) {
  auto call = calls_.admit(holder, 1);
  if (!call) return std::unexpected(Refusal{Bound::calls, call.error(), calls_.bound()});
  auto held = bytes_.admit(holder, bytes);
  if (!held) {
    // Tested as if nothing were held, to tell a request that could pass later from one that
    // waiting cannot help.
    const Side side = fits_alone(bytes_.bound(), 0, bytes) ? held.error() : Side::oversized;
    return std::unexpected(Refusal{Bound::call_bytes, side, bytes_.bound()});
  }
  return Place{std::move(*call), std::move(*held)};
}

// Places rise with each entry across all holders, so a lower place is an older call. The member is
// kept as a bare pointer and must leave before it is destroyed.
std::uint64_t CallOrder::enter(Holder holder, Member& member) {
  std::lock_guard lock(mutex_);
  const std::uint64_t place = next_++;
  Calls& calls = holders_[holder];
  calls.members.emplace(place, &member);
  // claim tells only the members present at that moment, so one that enters later is told here.
  if (calls.claim) member.give_way();
  return place;
}

// Ends the claim if this call made it, and drops the holder with its last call, its promised bytes
// included. Then the calls of all holders are woken, with mutex_ still held, so wake must not call
// back into this object.
void CallOrder::leave(Holder holder, std::uint64_t place) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  if (it == holders_.end()) return;
  Calls& calls = it->second;
  calls.members.erase(place);
  if (calls.claim == place) calls.claim.reset();
  if (calls.members.empty()) holders_.erase(it);
  // What it held may be what another holder's call waits for, too.
  for (auto& [_, others] : holders_)
    for (auto& [_, member] : others.members) member->wake();
}

bool CallOrder::oldest(Holder holder, std::uint64_t place) const { return older(holder, place) == 0; }

// Counts the holder's members with a lower place: among 3, 7 and 9, place 7 has one older and
// place 3 none. A holder without calls gives 0, so oldest is true for it.
std::size_t CallOrder::older(Holder holder, std::uint64_t place) const {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  if (it == holders_.end()) return 0;
  const auto& members = it->second.members;
  return static_cast<std::size_t>(std::distance(members.begin(), members.lower_bound(place)));
}

// Lets a call ask the younger ones of its holder to give way. `place` should still be entered,
// since the claim is cleared by that place leaving.
void CallOrder::claim(Holder holder, std::uint64_t place) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  if (it == holders_.end()) return;
  Calls& calls = it->second;
  // The oldest claim wins. With places 3, 5 and 8, a claim by 5 tells 8 to give way; one by 3 then
  // replaces it and tells 5 and 8.
  if (!calls.claim || *calls.claim > place) calls.claim = place;
  for (auto member = calls.members.upper_bound(place); member != calls.members.end(); ++member)
    member->second->give_way();
}

// Strictly before: neither a call's own claim nor a younger one's holds it back.
bool CallOrder::claimed_before(Holder holder, std::uint64_t place) const {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  return it != holders_.end() && it->second.claim && *it->second.claim < place;
}

void CallOrder::wake(Holder holder) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  if (it == holders_.end()) return;
  for (auto& [_, member] : it->second.members) member->wake();
}

// Adds to the holder's running sum; without a call entered there is no sum to add to, and nothing
// is recorded.
void CallOrder::promise(Holder holder, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  if (it != holders_.end()) it->second.promised += bytes;
}

void CallOrder::withdraw(Holder holder, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  // Capped at what is promised, so withdrawing more than the sum leaves 0 instead of wrapping.
  if (it != holders_.end()) it->second.promised -= std::min(bytes, it->second.promised);
}

std::size_t CallOrder::promised(Holder holder) const {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(holder);
  return it == holders_.end() ? 0 : it->second.promised;
}

namespace {

// Uses a larger unit only when it divides evenly, so no figure is rounded: 48 MiB reads as such,
// while 1536 bytes stays in bytes.
std::string size_text(std::size_t bytes) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
  if (bytes >= kKiB && bytes % kKiB == 0) return fmt::format("{} KiB", bytes / kKiB);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string sentence(const Refusal& refusal) {
  const bool own = refusal.side == Side::holder;
  // Only a call's bytes are asked for in amounts a holder alone may not hold.
  if (refusal.side == Side::oversized) {
    // Half, because a holder alone may take no more than it leaves free: of 192 MiB that is 96
    // MiB.
    return fmt::format("the tool call needs more than one account alone may hold of the service's room for calls "
                       "(at most {} of the {} for all accounts): it is too large for the service and will not fit "
                       "however long one waits; ask for less, such as a smaller attachment or page",
                       size_text(refusal.limit / 2), size_text(refusal.limit));
  }
  // refusal.limit has the unit of its bound: a count for calls and streams, seconds for call_time,
  // bytes where size_text prints it. A side other than the holder reads as the service's, except
  // for read_buffers, which has a text of its own for the anonymous part.
  switch (refusal.bound) {
    case Bound::connections:
      return "too many open connections";
    case Bound::read_buffers:
      if (refusal.side == Side::anonymous) {
        return fmt::format("the heads being read of requests no account is known for yet hold all the service lets "
                           "them hold of its room for request heads ({} of the {} for all clients; the rest is kept "
                           "for accounts' requests and for heads of at most 3 KiB); send a smaller head, or try "
                           "again in a moment",
                           size_text(anonymous_part(refusal.limit)), size_text(refusal.limit));
      }
      return own ? fmt::format("this client's requests being read or handled hold its share of the service's room "
                               "for request heads (at most {} for all clients, shared by those sending); send a "
                               "smaller head, or try again once one has been answered",
                               size_text(refusal.limit))
                 : "the service is reading too many requests at once; try again in a moment";
    case Bound::reading_bytes:
      return own ? "this account is sending too many request bodies at once; try again once one has been answered"
                 : "the service is receiving too many request bodies at once; try again in a moment";
    case Bound::parsing_bytes:
      return own ? fmt::format("this account's requests being parsed hold its share of the service's room for "
                               "parsing (at most {} for all accounts, shared by those sending); try again once one "
                               "is answered",
                               size_text(refusal.limit))
                 : fmt::format("the requests being parsed hold too much (at most {} for all accounts); try again in "
                               "a moment",
                               size_text(refusal.limit));
    case Bound::calls:
      return own ? fmt::format("this account has its share of the service's tool calls in progress (at most {} at "
                               "once for all accounts, shared by those calling); try again once one has ended",
                               refusal.limit)
                 : fmt::format("the service has too many tool calls in progress (at most {} at once for all "
                               "accounts); try again in a moment",
                               refusal.limit);
    case Bound::call_bytes:
      return own ? fmt::format("this account's tool calls in progress hold its share of the service's room for "
                               "calls (at most {} for all accounts, shared by those calling); try again once one "
                               "has ended",
                               size_text(refusal.limit))
                 : fmt::format("the tool calls in progress hold too much (at most {} for all accounts); try again "
                               "in a moment",
                               size_text(refusal.limit));
    case Bound::streams:
      return own ? fmt::format("this account has its share of the service's open event streams (at most {} at once "
                               "for all accounts, shared by those streaming); try again once one has ended",
                               refusal.limit)
                 : fmt::format("the service has too many open event streams (at most {} at once for all accounts); "
                               "try again in a moment",
                               refusal.limit);
    case Bound::call_time:
      return fmt::format("the tool call ran past the time the service allows a whole call (at most {} s); ask for "
                         "less, or try again once YouTrack answers sooner",
                         refusal.limit);
  }
  return {};
}

std::string refusal_text(const Refusal& refusal) {
  const unsigned status = refusal.status();
  // Any status other than 429 and 413 is worded as 503, so a new status needs its own reason here.
  const char* reason = status == 429 ? "Too Many Requests" : status == 413 ? "Content Too Large" : "Service Unavailable";
  return fmt::format("{}: {}", reason, sentence(refusal));
}

std::string_view name(Bound bound) {
  switch (bound) {
    case Bound::connections: return "connections";
    case Bound::read_buffers: return "read_buffers";
    case Bound::reading_bytes: return "reading_bytes";
    case Bound::parsing_bytes: return "parsing_bytes";
    case Bound::calls: return "calls";
    case Bound::call_bytes: return "call_bytes";
    case Bound::streams: return "streams";
    case Bound::call_time: return "call_time";
  }
  return {};
}

void log_refusal(std::string_view target, std::string_view what, const Refusal& refusal) {
  log::warn(target, fmt::format("refusing {}: {}", what, sentence(refusal)),
            {{"bound", std::string(name(refusal.bound))},
             {"limit", refusal.limit},
             {"status", refusal.status()}});
}

Response refusal_response(std::string_view target, std::string_view what, const Refusal& refusal) {
  log_refusal(target, what, refusal);
  Response response = text_response(refusal.status(), refusal_text(refusal));
  // An oversized request gets no retry-after, since the same request would be refused again.
  if (refusal.side != Side::oversized) response.headers.add("retry-after", "1");
  return response;
}

}  // namespace orvane::web::http::admission

namespace orvane::web::http {

std::optional<Admission::Ticket> Admission::enter(std::size_t units) {
  if (!take(units)) return std::nullopt;
  return Ticket(*this, units);
}

// units_ grows only once the counter has, so a refused growth leaves the ticket unchanged.
bool Admission::Ticket::grow(std::size_t units) {
  if (!admission_ || !admission_->take(units)) return false;
  units_ += units;
  return true;
}

bool Admission::take(std::size_t units) {
  std::size_t held = held_.load();
  do {
    // Checking `held > bound_` first keeps the subtraction from wrapping, and subtracting instead
    // of adding keeps huge `units` from doing so. A failed exchange reloads `held`, so the bound
    // is tested again on the fresh value before each new try.
    if (held > bound_ || units > bound_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + units));
  return true;
}

}  // namespace orvane::web::http

namespace orvane::web::http::admission {

// Only the read buffers get a rule spelled out here, with their own first units, a kept quarter
// and an anonymous part; the other shares are given their setting alone. With the default of 64
// MiB the kept quarter is 16 MiB.
Ledger::Ledger(const Settings& settings)
    : settings_(settings),
      connections_(settings.connections),
      read_buffers_(ShareRule{settings.read_buffers, kReadFirstUnits, settings.read_buffers / 4,
                              anonymous_part(settings.read_buffers)}),
      reading_(settings.reading_bytes),
      parsing_(settings.parsing_bytes),
      streams_(settings.streams),
      calls_(settings) {}

}  // namespace orvane::web::http::admission
