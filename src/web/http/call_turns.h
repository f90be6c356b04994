// The turns of the tool calls in progress at the room they share (the bytes
// of Settings::call_bytes), after the wound-wait rule of lock managers: an
// older call never waits for a younger one and never starts again; a
// younger one waits for an older one, or is told to give back (wounded)
// when it holds what the older needs.
//
// A call refused room waits where it stands, keeping what it read, until
// the room is granted to it; grants go to the waiting calls oldest first,
// at the moment the room is given back. A waiting call wounds the younger
// calls of its own account that may run again, youngest first, only as
// many as it takes for their room to let it go on, and none when their
// room would not (the rest is held by other accounts, or by the younger
// calls' requests, which only their end gives back). A wound lasts only
// while its wounder still waits. A wounded call unwinds, gives back all but
// its request, and waits to be granted what it held before it runs again,
// once it is its account's oldest call and the call it gave way to is
// granted.
// When no call anywhere is running (each waits for room, or to run again),
// nothing would end: the oldest waiting call wounds the fewest younger
// waiting calls of any account whose room lets it go on; where none would,
// the youngest waiting call that holds room is wounded, or, when it may not
// run again, refused outright; the oldest never is.
// From any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "client/wakeup.h"
#include "web/http/fair_share.h"
#include "web/http/refusal.h"

namespace orvane::client {
class Cancellation;
}

namespace orvane::web::http::admission {

class CallTurns {
 public:
  // A call's part of the turns; its fields are the turns' to keep, under
  // their lock, from enter until leave.
  struct Call {
    Call(FairShare::Ticket& bytes, bool may_run_again, client::engine::Wakeup& wakeup)
        : bytes(&bytes), base(bytes.units()), may_run_again(may_run_again), wakeup(&wakeup) {}

    // Its bytes in the shared room, charged through the turns only.
    FairShare::Ticket* bytes = nullptr;
    // Its request, held until it ends.
    std::size_t base = 0;
    // Whether it may run again from its start: its tool only reads, and it
    // has written nothing.
    bool may_run_again = false;
    client::engine::Wakeup* wakeup = nullptr;

    // The turns' own from here on.
    enum class State : std::uint8_t { running, waiting, parked } state = State::running;
    // Granted ahead of its charges, which take from it first.
    std::size_t reserved = 0;
    // What it waits to be granted.
    std::size_t wants = 0;
    bool granted = false;
    // What it waits for is to be reserved once granted, not charged.
    bool reserve_wanted = false;
    // It waits for room its own account's younger calls give back: they
    // take no more meanwhile.
    bool waits_on_own = false;
    // The place of the older call that needs its room.
    std::optional<std::uint64_t> wounded_by;
    // The place of the call it last gave way to, while it waits to run again.
    std::optional<std::uint64_t> gave_way_to;
    // Its wound was seen by a charge: it unwinds, whatever its wounder does.
    bool unwinding = false;
    // Woken from its wait by a wound not yet seen: a heal puts it back.
    bool woken_by_wound = false;
    // Refused outright, so that the others go on.
    std::optional<Refusal> verdict;
    // Why its last charge was refused: the side, and the units it asked.
    Side refused_side = Side::holder;
    std::size_t runs = 0;
  };

  // How a charge or a wait ended.
  enum class Outcome : std::uint8_t {
    taken,      // the units are held
    refused,    // not held: the call may wait for them
    wounded,    // an older call needs its room: it unwinds
    oversized,  // more than its account alone may hold: never
    ended,      // refused outright, or its wait was cancelled
  };

  explicit CallTurns(FairShare& bytes) : bytes_(bytes) {}
  CallTurns(const CallTurns&) = delete;
  CallTurns& operator=(const CallTurns&) = delete;

  // `call` joins the turns of `holder` as its youngest; its place.
  std::uint64_t enter(Holder holder, Call& call);
  // The call of `place` has ended and given back what it held: what it held
  // is granted to those waiting.
  void leave(Holder holder, std::uint64_t place);

  // `units` more for the call, from what was granted to it first.
  Outcome charge(Holder holder, std::uint64_t place, std::size_t units);
  // After a charge refused: waits, its fiber suspended, until `units` are
  // granted (taken), the call is wounded or refused outright (ended), or
  // `cancellation` ends the wait (ended).
  // `reserve`: the units are granted ahead of the charges that take them
  // (a reply to be read again), not charged.
  Outcome wait(Holder holder, std::uint64_t place, std::size_t units, const client::Cancellation* cancellation,
               bool reserve = false);
  // After a run that ended wounded: gives back all but its request and
  // waits to be granted `units` again, then runs again (taken, those units
  // reserved), or ended.
  Outcome run_again(Holder holder, std::uint64_t place, std::size_t units, const client::Cancellation* cancellation);
  // `units` of what the call holds past its request are freed: given to
  // those waiting.
  void give_back(Holder holder, std::uint64_t place, std::size_t units);
  // From now on the call holds `units` in place of all it held, its request
  // too (its answer); refused, without waiting, when that is more and the
  // share refuses it.
  Outcome hold_only(Holder holder, std::uint64_t place, std::size_t units);
  // Why the call's last charge or wait did not take its units.
  Refusal refusal(Holder holder, std::uint64_t place) const;
  // The call wrote: it may no longer run again.
  void wrote(Holder holder, std::uint64_t place);

  // For tests and logs.
  std::size_t waiting() const;
  std::size_t wounds() const;

 private:
  struct Member {
    Holder holder;
    Call* call;
  };
  using Members = std::map<std::uint64_t, Member>;

  Call& at(std::uint64_t place) { return *members_.at(place).call; }
  const Call& at(std::uint64_t place) const { return *members_.at(place).call; }
  // Takes `units` for `call`, reserved room first; false when the share refuses.
  bool take(Call& call, std::size_t units);
  Outcome take_or_refuse(std::uint64_t place, std::size_t units);
  // Whether an older call of the account of `place` waits for room the
  // account's younger calls give back.
  bool older_waits_on_own(std::uint64_t place) const;
  // Grants the waiting calls what they want, oldest first; wounds for them;
  // breaks a standstill. Under the lock, after every change.
  void settle();
  void grant();
  void wound_for(std::uint64_t place);
  // `call` is told to give way to the call of `by`.
  void wound(Call& call, std::uint64_t by);
  // Whether the call of `place` is in progress and not running.
  bool still_waits(std::uint64_t place) const;
  bool wound_at_standstill();
  void heal(std::uint64_t place);
  void break_standstill();
  Outcome await(std::unique_lock<std::mutex>& lock, std::uint64_t place, const client::Cancellation* cancellation);
  // The call stops running, in `state`, until granted `units` (or ended).
  Outcome stop_and_await(std::unique_lock<std::mutex>& lock, std::uint64_t place, Call::State state,
                         std::size_t units, const client::Cancellation* cancellation);

  FairShare& bytes_;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  // Every call in progress, oldest first; a call's place orders it among
  // all accounts' calls too.
  Members members_;
  std::size_t running_ = 0;
  std::size_t wounds_ = 0;
};

}  // namespace orvane::web::http::admission
