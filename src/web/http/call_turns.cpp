#include "web/http/call_turns.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

#include "client/cancel.h"
#include "client/engine.h"

namespace orvane::web::http::admission {

namespace {

using State = CallTurns::Call::State;

// A wait has no time of its own: the call's cancellation ends it, at its
// time bound at the latest, and every change of the room wakes it.
constexpr std::chrono::hours kNoTimeOfItsOwn{24};

std::size_t past_base(const CallTurns::Call& call) {
  const std::size_t units = call.bytes->units();
  return units > call.base ? units - call.base : 0;
}

}  // namespace

std::uint64_t CallTurns::enter(Holder holder, Call& call) {
  std::lock_guard lock(mutex_);
  const std::uint64_t place = next_++;
  members_.emplace(place, Member{holder, &call});
  ++running_;
  return place;
}

void CallTurns::leave(Holder, std::uint64_t place) {
  std::lock_guard lock(mutex_);
  auto it = members_.find(place);
  if (it == members_.end()) return;
  Call& call = *it->second.call;
  call.bytes->release();
  if (call.state == State::running) --running_;
  members_.erase(it);
  heal(place);
  settle();
}

bool CallTurns::take(Call& call, std::size_t units) {
  const std::size_t own = std::min(units, call.reserved);
  if (own == units) {
    call.reserved -= own;
    return true;
  }
  if (auto side = call.bytes->add(units - own)) {
    call.refused_side = *side;
    return false;
  }
  call.reserved -= own;
  return true;
}

bool CallTurns::older_waits_on_own(std::uint64_t place) const {
  const Holder holder = members_.at(place).holder;
  for (auto it = members_.begin(); it != members_.end() && it->first < place; ++it)
    if (it->second.holder == holder && it->second.call->state == State::waiting && it->second.call->waits_on_own)
      return true;
  return false;
}

CallTurns::Outcome CallTurns::take_or_refuse(std::uint64_t place, std::size_t units) {
  Call& call = at(place);
  if (call.verdict) return Outcome::ended;
  if (call.wounded_by) {
    call.unwinding = true;
    return Outcome::wounded;
  }
  // A younger call waits for an older one whose room it would take.
  if (call.reserved < units && older_waits_on_own(place)) return Outcome::refused;
  if (take(call, units)) return Outcome::taken;
  // The call's own size, whoever else holds the room: never, however long it waits.
  if (!fits_alone(bytes_.bound(), call.bytes->units(), units)) {
    call.refused_side = Side::oversized;
    return Outcome::oversized;
  }
  return Outcome::refused;
}

CallTurns::Outcome CallTurns::charge(Holder, std::uint64_t place, std::size_t units) {
  std::lock_guard lock(mutex_);
  return take_or_refuse(place, units);
}

CallTurns::Outcome CallTurns::wait(Holder, std::uint64_t place, std::size_t units,
                                   const client::Cancellation* cancellation, bool reserve) {
  std::unique_lock lock(mutex_);
  Call& call = at(place);
  const Outcome now = take_or_refuse(place, units);
  if (now == Outcome::taken && reserve) call.reserved += units;
  if (now != Outcome::refused) return now;
  call.reserve_wanted = reserve;
  return stop_and_await(lock, place, State::waiting, units, cancellation);
}

CallTurns::Outcome CallTurns::stop_and_await(std::unique_lock<std::mutex>& lock, std::uint64_t place, State state,
                                             std::size_t units, const client::Cancellation* cancellation) {
  Call& call = at(place);
  call.state = state;
  call.wants = units;
  call.granted = false;
  --running_;
  settle();
  return await(lock, place, cancellation);
}

CallTurns::Outcome CallTurns::run_again(Holder, std::uint64_t place, std::size_t units,
                                        const client::Cancellation* cancellation) {
  std::unique_lock lock(mutex_);
  for (;;) {
    Call& call = at(place);
    if (call.verdict || !call.may_run_again) return Outcome::ended;
    call.bytes->shrink_to(call.base);
    call.reserved = 0;
    call.gave_way_to = call.wounded_by;
    call.wounded_by.reset();
    call.unwinding = false;
    const Outcome outcome = stop_and_await(lock, place, State::parked, units, cancellation);
    // Granted, then told to give way again before it ran: it gives way again.
    if (outcome != Outcome::wounded) {
      if (outcome == Outcome::taken) ++at(place).runs;
      return outcome;
    }
  }
}

CallTurns::Outcome CallTurns::await(std::unique_lock<std::mutex>& lock, std::uint64_t place,
                                    const client::Cancellation* cancellation) {
  for (;;) {
    Call& call = at(place);
    // Whoever ended the wait made the call a running one again.
    if (call.state == State::running) {
      if (call.verdict) return Outcome::ended;
      call.woken_by_wound = false;
      if (call.wounded_by) {
        call.unwinding = true;
        return Outcome::wounded;
      }
      return Outcome::taken;
    }
    if (cancellation && cancellation->cancelled()) {
      call.state = State::running;
      ++running_;
      settle();
      return Outcome::ended;
    }
    client::engine::Wakeup& wakeup = *call.wakeup;
    lock.unlock();
    client::engine::pause_until_woken(kNoTimeOfItsOwn, wakeup);
    lock.lock();
  }
}

void CallTurns::give_back(Holder, std::uint64_t place, std::size_t units) {
  std::lock_guard lock(mutex_);
  Call& call = at(place);
  call.bytes->shrink_to(call.bytes->units() - std::min(units, past_base(call)));
  call.reserved = std::min(call.reserved, past_base(call));
  settle();
}

CallTurns::Outcome CallTurns::hold_only(Holder, std::uint64_t place, std::size_t units) {
  std::lock_guard lock(mutex_);
  Call& call = at(place);
  const std::size_t holding = call.bytes->units();
  call.reserved = 0;
  if (units <= holding) {
    call.bytes->shrink_to(units);
    call.base = std::min(call.base, units);
    settle();
    return Outcome::taken;
  }
  if (auto side = call.bytes->add(units - holding)) {
    call.refused_side = fits_alone(bytes_.bound(), holding, units - holding) ? *side : Side::oversized;
    return Outcome::refused;
  }
  return Outcome::taken;
}

Refusal CallTurns::refusal(Holder, std::uint64_t place) const {
  std::lock_guard lock(mutex_);
  const Call& call = at(place);
  if (call.verdict) return *call.verdict;
  return Refusal{Bound::call_bytes, call.refused_side, bytes_.bound()};
}

void CallTurns::wrote(Holder, std::uint64_t place) {
  std::lock_guard lock(mutex_);
  Call& call = at(place);
  call.may_run_again = false;
  // It cannot give way: its wounder waits for it to end instead.
  if (!call.unwinding) call.wounded_by.reset();
}

std::size_t CallTurns::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(members_.begin(), members_.end(), [](const auto& member) {
    return member.second.call->state != State::running;
  }));
}

std::size_t CallTurns::wounds() const {
  std::lock_guard lock(mutex_);
  return wounds_;
}

void CallTurns::settle() {
  grant();
  for (auto& [place, member] : members_)
    if (member.call->state == State::waiting) wound_for(place);
  break_standstill();
}

namespace {

// Whether a call of `holder` older than `place` is still in progress.
template <typename Members>
bool older_in_progress(const Members& members, Holder holder, std::uint64_t place) {
  for (auto it = members.begin(); it != members.end() && it->first < place; ++it)
    if (it->second.holder == holder) return true;
  return false;
}

}  // namespace

void CallTurns::grant() {
  for (auto& [place, member] : members_) {
    Call& call = *member.call;
    if (call.state == State::running) continue;
    // One that gave way runs again once it is its account's oldest: its
    // room was needed by an older call, and running beside the others again
    // would only have it give way again and read what it read once more.
    if (call.state == State::parked && older_in_progress(members_, member.holder, place)) continue;
    // Nor before the call it gave way to is granted: taking the room back
    // at once would leave that one where it was, and this one to give way
    // again, for ever.
    if (call.state == State::parked && call.gave_way_to && still_waits(*call.gave_way_to)) continue;
    if (call.bytes->add(call.wants)) continue;
    if (call.state == State::parked || call.reserve_wanted) call.reserved += call.wants;
    call.reserve_wanted = false;
    call.gave_way_to.reset();
    call.waits_on_own = false;
    call.state = State::running;
    call.granted = true;
    ++running_;
    heal(place);
    call.wakeup->wake();
  }
}

// The younger calls of its account that may run again, youngest first, as
// many as it takes for what they give back to let it go on; none when all
// of theirs would not.
void CallTurns::wound_for(std::uint64_t place) {
  const Member& waiter = members_.at(place);
  waiter.call->waits_on_own = false;
  std::size_t freed = 0;
  std::vector<Call*> wounded;
  for (auto it = members_.rbegin(); it != members_.rend() && it->first > place; ++it) {
    Call& younger = *it->second.call;
    if (it->second.holder != waiter.holder || younger.verdict || younger.state == State::parked) continue;
    const bool giving = younger.wounded_by.has_value();
    if (!giving && !younger.may_run_again) continue;
    freed += past_base(younger);
    if (!giving) wounded.push_back(&younger);
    if (bytes_.admits_freeing(waiter.holder, waiter.call->wants, freed)) {
      waiter.call->waits_on_own = true;
      for (Call* call : wounded) wound(*call, place);
      return;
    }
  }
}

void CallTurns::wound(Call& call, std::uint64_t by) {
  call.wounded_by = by;
  ++wounds_;
  if (call.state != State::running) {
    call.state = State::running;
    call.woken_by_wound = true;
    ++running_;
  }
  call.wakeup->wake();
}

bool CallTurns::still_waits(std::uint64_t place) const {
  auto it = members_.find(place);
  return it != members_.end() && it->second.call->state != State::running;
}

// The oldest waiting call wounds younger waiting calls of any account whose
// room lets it go on: taken youngest first until theirs is enough, then
// each left alone whose room the others' is enough without. False when all
// of theirs would not be enough.
bool CallTurns::wound_at_standstill() {
  auto waiter = std::find_if(members_.begin(), members_.end(), [](const auto& member) {
    return member.second.call->state == State::waiting && !member.second.call->verdict;
  });
  if (waiter == members_.end()) return false;
  const Holder holder = waiter->second.holder;
  struct Freeing {
    Call* call;
    bool own;
    std::size_t units;
  };
  std::vector<Freeing> chosen;
  std::size_t own = 0, others = 0;
  auto enough = [&] { return bytes_.admits_freeing(holder, waiter->second.call->wants, own, others); };
  for (auto it = members_.rbegin(); it != members_.rend() && it->first > waiter->first && !enough(); ++it) {
    Call& younger = *it->second.call;
    if (younger.state != State::waiting || younger.verdict || !younger.may_run_again || past_base(younger) == 0)
      continue;
    chosen.push_back({&younger, it->second.holder == holder, past_base(younger)});
    (chosen.back().own ? own : others) += chosen.back().units;
  }
  if (chosen.empty() || !enough()) return false;
  for (Freeing& freeing : chosen) {
    std::size_t& side = freeing.own ? own : others;
    side -= freeing.units;
    if (enough()) {
      freeing.call = nullptr;
    } else {
      side += freeing.units;
    }
  }
  for (const Freeing& freeing : chosen)
    if (freeing.call) wound(*freeing.call, waiter->first);
  return true;
}

// The call of `place` no longer waits: the wounds it made and that no
// charge has seen yet are healed.
void CallTurns::heal(std::uint64_t place) {
  for (auto& [_, member] : members_) {
    Call& call = *member.call;
    if (call.wounded_by != place || call.unwinding || call.state == State::parked) continue;
    call.wounded_by.reset();
    if (std::exchange(call.woken_by_wound, false)) {
      call.state = State::waiting;
      --running_;
    }
  }
}

// No call runs: none would give anything back. The younger calls whose room
// lets the oldest waiting one go on give way; failing that, the youngest
// waiting call that holds room past its request gives it back: it gives way
// when it may run again, else it is refused; failing any, the youngest is
// refused, so that its request is given back too. Never the oldest.
void CallTurns::break_standstill() {
  if (running_ > 0 || members_.empty()) return;
  auto end_it = [&](Call& call, Side side) {
    call.verdict = Refusal{Bound::call_bytes, side, bytes_.bound()};
    call.state = State::running;
    ++running_;
    call.wakeup->wake();
  };
  // Alone and still not granted: nothing but its own size holds it back.
  if (members_.size() == 1) return end_it(*members_.begin()->second.call, Side::oversized);
  if (wound_at_standstill()) return;
  const std::uint64_t oldest = members_.begin()->first;
  // Giving way loses nothing of the answer: any that may do it goes first.
  for (const bool gives_way : {true, false}) {
    for (auto it = members_.rbegin(); it != members_.rend() && it->first != oldest; ++it) {
      Call& call = *it->second.call;
      if (call.state != State::waiting || past_base(call) == 0 || call.may_run_again != gives_way) continue;
      if (!gives_way) return end_it(call, call.refused_side);
      return wound(call, oldest);
    }
  }
  Call& youngest = *members_.rbegin()->second.call;
  end_it(youngest, youngest.refused_side);
}

}  // namespace orvane::web::http::admission
