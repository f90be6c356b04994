// What the service admits of the work its clients make it hold at once:
// connections, their read buffers and heads, bodies being read or parsed,
// tool calls in progress and the bytes they hold. The bounds many holders
// share are shared fairly: a fixed share per holder under a fixed total
// cannot hold, since total / share holders starve the rest. So a holder may
// take part of a bound only while what it then holds is at most what then
// stays free, and only within three quarters of the bound; the last quarter
// is kept for the holders' first units (a holder's first call, its first
// 1/1024 of a bound of bytes, or a connection's read buffer and first
// head). The rule looks at what the holder would then hold, never at
// others, so one that holds less is never refused where one that holds more
// is admitted: when the bound runs short, the holders that hold the most are
// the ones refused. A holder alone takes half the bound, a second one a
// quarter; holders arriving one after another, each taking all it may,
// leave the kept quarter to the first units of the next ones: at 400 calls,
// 102 holders before a new one's first call is refused, and 258 at a bound
// of bytes taken a KiB at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace orvane::web::http::admission {

// Who holds a share: an account, or a caller not known by an account (a
// connection of its own).
struct Holder {
  enum class Kind : std::uint8_t { account, connection };
  Kind kind = Kind::connection;
  std::int64_t id = 0;

  static Holder account(std::int64_t id) { return {Kind::account, id}; }
  static Holder connection(std::uint64_t id) { return {Kind::connection, static_cast<std::int64_t>(id)}; }
  bool operator==(const Holder&) const = default;
};

struct HolderHash {
  std::size_t operator()(const Holder& holder) const {
    return std::hash<std::int64_t>()(holder.id) * 2 + (holder.kind == Holder::Kind::account ? 1 : 0);
  }
};

// What a holder may hold of `bound` whatever the others hold: its first
// units, taken from the whole bound.
std::size_t first_units(std::size_t bound);

// The first units of a holder of the read buffers: a connection's first
// 4 KiB of buffer and what a first head of 3 KiB in 12 lines builds
// (head_cost of charges.h; reading.h checks the sum), so that a new
// connection's head is read whatever the heads of others hold; one of
// 1/1024 of the bound would not hold the buffer and a head.
inline constexpr std::size_t kReadFirstUnits = 16 * 1024;

// The part of the read buffers that the connections whose heads name no
// account may hold together past their first units: the rest past the
// first units stays for the accounts' heads.
constexpr std::size_t anonymous_part(std::size_t bound) { return bound / 4; }

// Whether `units` more fit `bound` when all holders hold `total`, of which
// this one `holding`: what it then holds is within its first units and the
// bound, or else the total stays out of the part kept for first units and
// what it then holds is at most what stays free. Nothing more (0) is always
// admitted; a sum that would wrap is refused.
bool fair_admits(std::size_t bound, std::size_t total, std::size_t holding, std::size_t units);
// The same with the holder's first units `first` in place of first_units.
bool fair_admits(std::size_t bound, std::size_t first, std::size_t total, std::size_t holding, std::size_t units);

// Whether a holder holding `holding` would be admitted `units` more were it
// alone: past that no wait for others lets them in.
inline bool fits_alone(std::size_t bound, std::size_t holding, std::size_t units) {
  return fair_admits(bound, holding, holding, units);
}

// Whose holding a refusal is due to: the holder's own (it holds part of the
// bound already: the way back in is to end some of it), the service's (it
// holds nothing and still does not fit: the others hold the bound), the
// request's own size (it needs more than a holder alone may hold: it never
// fits, however long it waits), or the connections not known by an account
// (they hold all of their part, and the refused one, a connection too,
// would not hold more than stays free).
enum class Side : std::uint8_t { holder, service, oversized, anonymous };

// How a bound is shared: each holder's first units come from anywhere in
// it; past them a holder takes more only while all together stay out of
// the part `kept` for first units, what it then holds is at most what stays
// free, and, for a holder that is a connection, while the connections
// together hold at most `anonymous` past their first units.
struct ShareRule {
  std::size_t bound = 0;
  std::size_t first = 0;
  std::size_t kept = 0;
  std::size_t anonymous = SIZE_MAX;
};

// What a share holds when a holder asks: all holders together, the
// connections past their first units, and the holder, which is a
// connection when `anonymous`.
struct Holding {
  std::size_t total = 0;
  std::size_t anonymous_past_first = 0;
  std::size_t holder = 0;
  bool anonymous = false;
};

// Whether `units` more are refused under `rule` and on whose side; nothing
// when admitted. Nothing more (0) is always admitted; a sum that would wrap
// is refused.
std::optional<Side> fair_refusal(const ShareRule& rule, const Holding& now, std::size_t units);

// A bound shared by many holders under fair_admits. From any thread.
class FairShare {
 public:
  // A holder's place: what it admitted counts until the ticket ends or is
  // released. Move-only; it must not outlive its FairShare.
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { release(); }

    // `units` more under the rule; false, and nothing added, when refused.
    bool grow(std::size_t units);
    // The same, saying whose holding refused them.
    std::optional<Side> add(std::size_t units);
    // Holds `units` from now on when that is less; gives the rest back.
    void shrink_to(std::size_t units);
    // Gives back what the ticket holds, now.
    void release();
    // Charges what it holds to `holder` from now on, judged as if that
    // holder took it anew (what the share holds stays as it is); nothing
    // moves when refused.
    std::optional<Side> move_to(Holder holder);
    std::size_t units() const { return units_; }
    Holder holder() const { return holder_; }

   private:
    friend class FairShare;
    Ticket(FairShare& share, Holder holder, std::size_t units) : share_(&share), holder_(holder), units_(units) {}
    FairShare* share_;
    Holder holder_;
    std::size_t units_;
  };

  explicit FairShare(std::size_t bound) : FairShare(bound, first_units(bound)) {}
  // `first`: each holder's first units; a quarter kept for them.
  FairShare(std::size_t bound, std::size_t first) : FairShare(ShareRule{bound, first, bound / 4}) {}
  explicit FairShare(const ShareRule& rule) : rule_(rule) {}
  FairShare(const FairShare&) = delete;
  FairShare& operator=(const FairShare&) = delete;

  // A ticket holding `units` for `holder`, or whose holding refused them. A
  // ticket of 0 units is always given: it grows later.
  std::expected<Ticket, Side> admit(Holder holder, std::size_t units);
  // The same, without why.
  std::optional<Ticket> enter(Holder holder, std::size_t units);
  std::size_t bound() const { return rule_.bound; }
  // Whether `units` more for `holder` would be admitted now.
  bool admits(Holder holder, std::size_t units) const;
  // The same were `freed` of what `holder` holds given back first, and
  // `freed_by_others` of what other holders hold.
  bool admits_freeing(Holder holder, std::size_t units, std::size_t freed, std::size_t freed_by_others = 0) const;
  std::size_t held() const;
  std::size_t held_by(Holder holder) const;
  // What the connections hold past their first units.
  std::size_t anonymous_past_first() const;
  // Holders holding anything.
  std::size_t holders() const;

 private:
  std::optional<Side> take(Holder holder, std::size_t units);
  void give_back(Holder holder, std::size_t units);
  std::optional<Side> move(Holder from, Holder to, std::size_t units);
  // What `holder` holds from now on, in place of `before`.
  void set_holding(Holder holder, std::size_t before, std::size_t after);
  std::size_t past_first(std::size_t holding) const { return holding > rule_.first ? holding - rule_.first : 0; }

  const ShareRule rule_;
  mutable std::mutex mutex_;
  std::size_t total_ = 0;
  std::size_t anonymous_past_ = 0;
  std::unordered_map<Holder, std::size_t, HolderHash> held_;
};

}  // namespace orvane::web::http::admission

namespace orvane::web::http {

// A bound on what the work admitted holds together, with no holders to share
// it between, such as the requests of the hashing pool. What a Ticket admitted counts
// until the ticket ends; past the bound nothing more is admitted.
class Admission {
 public:
  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : admission_(other.admission_), units_(other.units_) { other.admission_ = nullptr; }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (admission_) admission_->held_ -= units_;
    }
    // `units` more within the bound; false, and nothing added, when refused.
    bool grow(std::size_t units);

   private:
    friend class Admission;
    Ticket(Admission& admission, std::size_t units) : admission_(&admission), units_(units) {}
    Admission* admission_;
    std::size_t units_;
  };

  explicit Admission(std::size_t bound) : bound_(bound) {}
  // A ticket for `units` more, or nothing when they would pass the bound.
  std::optional<Ticket> enter(std::size_t units = 1);
  std::size_t bound() const { return bound_; }
  std::size_t held() const { return held_.load(); }

 private:
  // Adds `units` unless they would pass the bound.
  bool take(std::size_t units);

  const std::size_t bound_;
  std::atomic<std::size_t> held_{0};
};


}  // namespace orvane::web::http
