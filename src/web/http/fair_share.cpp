/*
 * Decides how much of a bound one holder may take and keeps the running sums that decision needs.
 * The rule itself is a pure function over a snapshot of the sums; the shared class takes that
 * snapshot, applies the rule and writes the new sums under one mutex. Tickets carry the units
 * taken and give them back through the same class, so the sums stay equal to what live tickets
 * hold. The simpler bound at the end has no holders and uses one atomic counter instead of a lock.
 */
#include "web/http/fair_share.h"

#include <algorithm>
#include <utility>

namespace orvane::web::http::admission {

// At a bound of 400 the division gives 0, so the floor of 1 still lets a new holder make its first
// call.
std::size_t first_units(std::size_t bound) { return std::max<std::size_t>(1, bound / 1024); }

bool fair_admits(std::size_t bound, std::size_t total, std::size_t holding, std::size_t units) {
  return fair_admits(bound, first_units(bound), total, holding, units);
}

bool fair_admits(std::size_t bound, std::size_t first, std::size_t total, std::size_t holding, std::size_t units) {
  // The anonymous limit stays at its default maximum and the holder is passed as not anonymous, so
  // only the bound, the first units and the kept quarter decide.
  return !fair_refusal(ShareRule{bound, first, bound / 4}, Holding{total, 0, holding, false}, units);
}

// Worked at bound 400, first 1, kept 100: a lone holder of 199 gets one more (200 held, 200 free)
// and is refused the next (201 held, 199 free). The oversized side is never returned from here.
std::optional<Side> fair_refusal(const ShareRule& rule, const Holding& now, std::size_t units) {
  if (units == 0) return std::nullopt;
  const std::size_t bound = rule.bound;
  // A holding past the total is no state the share keeps; refusing it keeps
  // the sums below from wrapping.
  if (now.holder > now.total || now.total > bound || units > bound - now.total)
    return now.holder > 0 ? Side::holder : Side::service;
  const std::size_t after = now.total + units;
  const std::size_t then_held = now.holder + units;  // at most `after`
  if (then_held <= rule.first) return std::nullopt;
  const bool own = then_held <= bound - after;
  // A kept part larger than the bound is cut to it, so the subtraction cannot wrap.
  const bool outside_kept = after <= bound - std::min(rule.kept, bound);
  bool within_anonymous = true;
  if (now.anonymous) {
    const std::size_t was_past = now.holder > rule.first ? now.holder - rule.first : 0;
    // The holder's old excess is taken out of the sum because its new excess replaces it. With
    // first 16, a limit of 100 and a sum of 60, a holder going from 36 to 86 leaves others 40 and
    // needs 70 itself, so it is refused.
    const std::size_t others = now.anonymous_past_first - std::min(was_past, now.anonymous_past_first);
    const std::size_t past = then_held - rule.first;
    within_anonymous = past <= rule.anonymous && others <= rule.anonymous - past;
  }
  if (own && outside_kept && within_anonymous) return std::nullopt;
  // The connections not signed in are to blame where their part alone
  // refused it: it would not hold more than stays free.
  if (own && !within_anonymous) return Side::anonymous;
  return now.holder > 0 ? Side::holder : Side::service;
}

// The source is left with no share and no units, so its destructor gives nothing back twice.
FairShare::Ticket::Ticket(Ticket&& other) noexcept
    : share_(std::exchange(other.share_, nullptr)), holder_(other.holder_), units_(std::exchange(other.units_, 0)) {}

FairShare::Ticket& FairShare::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    share_ = std::exchange(other.share_, nullptr);
    holder_ = other.holder_;
    units_ = std::exchange(other.units_, 0);
  }
  return *this;
}

bool FairShare::Ticket::grow(std::size_t units) { return share_ && !add(units); }

std::optional<Side> FairShare::Ticket::add(std::size_t units) {
  if (!share_) return Side::service;
  if (auto refused = share_->take(holder_, units)) return refused;
  units_ += units;
  return std::nullopt;
}

void FairShare::Ticket::shrink_to(std::size_t units) {
  if (!share_ || units >= units_) return;
  share_->give_back(holder_, units_ - units);
  units_ = units;
}

// The share and holder are kept, so a released ticket can grow again, and a second release does
// nothing.
void FairShare::Ticket::release() {
  if (share_ && units_ > 0) share_->give_back(holder_, units_);
  units_ = 0;
}

std::optional<Side> FairShare::Ticket::move_to(Holder holder) {
  if (!share_) return Side::service;
  // Needed for correct sums: the share's move reads both holdings before it writes either, so
  // equal holders would end up charged the units twice.
  if (holder == holder_) return std::nullopt;
  if (auto refused = share_->move(holder_, holder, units_)) return refused;
  holder_ = holder;
  return std::nullopt;
}

std::expected<FairShare::Ticket, Side> FairShare::admit(Holder holder, std::size_t units) {
  if (auto refused = take(holder, units)) return std::unexpected(*refused);
  return Ticket(*this, holder, units);
}

std::optional<FairShare::Ticket> FairShare::enter(Holder holder, std::size_t units) {
  auto admitted = admit(holder, units);
  if (!admitted) return std::nullopt;
  return std::move(*admitted);
}

// The side that refused the units, or nothing once they are taken.
std::optional<Side> FairShare::take(Holder holder, std::size_t units) {
  if (units == 0) return std::nullopt;
  // Judging and taking happen under one lock, so two threads cannot both be admitted to the same
  // free room.
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  const bool anonymous = holder.kind == Holder::Kind::connection;
  if (auto refused = fair_refusal(rule_, Holding{total_, anonymous_past_, holding, anonymous}, units)) return refused;
  total_ += units;
  set_holding(holder, holding, holding + units);
  return std::nullopt;
}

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
  // A ticket of 0 units may have no entry in the map, and the lookup below would throw for it.
  if (units == 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::size_t from_holds = held_.at(from);
  std::size_t others_past = anonymous_past_;
  if (from.kind == Holder::Kind::connection)
    others_past -= past_first(from_holds) - past_first(from_holds - units);
  auto to_it = held_.find(to);
  const std::size_t holding = to_it == held_.end() ? 0 : to_it->second;
  const bool anonymous = to.kind == Holder::Kind::connection;
  // The units are left out of the total as if already given back. A refusal returns before either
  // holding is written, and on success the total does not change.
  if (auto refused = fair_refusal(rule_, Holding{total_ - units, others_past, holding, anonymous}, units))
    return refused;
  set_holding(from, from_holds, from_holds - units);
  set_holding(to, holding, holding + units);
  return std::nullopt;
}

void FairShare::set_holding(Holder holder, std::size_t before, std::size_t after) {
  // The sum is adjusted by the difference rather than recounted: with first 16, going from 10 to
  // 20 adds 4. It stays right only if `before` is what the map holds now.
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

bool FairShare::admits(Holder holder, std::size_t units) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  const bool anonymous = holder.kind == Holder::Kind::connection;
  return !fair_refusal(rule_, Holding{total_, anonymous_past_, holding, anonymous}, units);
}

bool FairShare::admits_freeing(Holder holder, std::size_t units, std::size_t freed,
                               std::size_t freed_by_others) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(holder);
  const std::size_t holding = it == held_.end() ? 0 : it->second;
  // Both amounts are cut to what is really held, so the subtractions below cannot wrap when a
  // caller overstates them.
  freed = std::min(freed, holding);
  freed_by_others = std::min(freed_by_others, total_ - holding);
  const bool anonymous = holder.kind == Holder::Kind::connection;
  // What other connections would free is not counted against the
  // connections' part: a connection's admission is judged as it stands.
  const std::size_t past = anonymous ? anonymous_past_ - (past_first(holding) - past_first(holding - freed)) : anonymous_past_;
  return !fair_refusal(rule_, Holding{total_ - freed - freed_by_others, past, holding - freed, anonymous}, units);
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
  // Holdings that reach zero are erased, so the map's size counts only holders with units.
  return held_.size();
}

}  // namespace orvane::web::http::admission

namespace orvane::web::http {

std::optional<Admission::Ticket> Admission::enter(std::size_t units) {
  if (!take(units)) return std::nullopt;
  return Ticket(*this, units);
}

bool Admission::Ticket::grow(std::size_t units) {
  if (!admission_ || !admission_->take(units)) return false;
  units_ += units;
  return true;
}

bool Admission::take(std::size_t units) {
  std::size_t held = held_.load();
  do {
    // Comparing with the room left avoids a sum that could wrap: at bound 10 with 8 held, 3 more
    // are refused. A failed exchange reloads the count, so the bound is checked again against the
    // new value.
    if (held > bound_ || units > bound_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + units));
  return true;
}

}  // namespace orvane::web::http
