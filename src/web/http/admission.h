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
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane::web::http {
struct Response;
}

namespace orvane::web::http::admission {

// Every bound the service keeps on what its clients make it hold at once,
// all connections and accounts together. The values hold the process under
// 512 MB whatever its clients do (docs/deployment.md says the sums).
struct Settings {
  // Open connections; past it, 503 and the connection closed.
  std::size_t connections = 1000;
  // Bytes of the connections' read buffers (each charged its capacity as it
  // grows, 4 KiB at first and doubling up to 64 KiB, while a request is
  // read; a connection waiting for its next request holds none) and of what
  // their heads build (head_cost, charges.h), until the next request,
  // shared fairly: charged to the connection until its head names an
  // account, then to the account, whose connections are one holder. A
  // connection's first kReadFirstUnits (its buffer and a first head of
  // 3 KiB in 12 lines, what a browser or an MCP client sends) come from
  // anywhere in the bound, and the last 16 MiB hold them for every one of
  // the connections at once, so a head that small is read on any connection
  // admitted, whatever the others hold. Past them all together take at most
  // 48 MiB, and the connections whose heads name no account at most 16 MiB
  // of it past their first units (kAnonymousPart), so those of accounts keep
  // at least 16 MiB whatever the anonymous ones send: about 69 heads of
  // 63,936 bytes being read by connections not signed in (the others
  // sending one are refused, 503), an account alone 32 MiB (284 calls and
  // streams with heads of 30 KiB in 100 lines), a second one 16 MiB.
  std::size_t read_buffers = 64 * 1024 * 1024;
  // Bytes of memory handed to request bodies being read, grown as their
  // bytes arrive (charges.h), until their handler takes them.
  std::size_t reading_bytes = 128 * 1024 * 1024;
  // Bytes of /mcp bodies waiting for or in their parse, and of what their
  // parse holds, charged as it reads (charges.h): a tree may be many
  // times its body, which the bytes alone would not bound. A body of 4 MiB
  // that is one string counts about 19 MiB with its tree and the lexer's
  // buffers, a parse that fails in it too: an account alone parses one at a
  // time, with one more waiting for its turn. A body of small values counts
  // many times its text (json_room.h: 4 MiB of nested empty arrays about
  // 130 MiB), so one of 4 MiB passes any account's share.
  std::size_t parsing_bytes = 48 * 1024 * 1024;
  // Tool calls in progress. Each holds its connection and one to YouTrack,
  // so 400, with the 200 streams, leave 400 of the connections to the pages,
  // /token, /healthz and cancellations whatever the calls wait on; an account alone gets 200 at
  // once, a second one 100, and the last 100 are kept for accounts' first
  // calls, so a new account's call is admitted until 102 accounts hold all
  // the calls they may.
  std::size_t calls = 400;
  // Bytes held by the tool calls in progress, each charged to its account
  // from its admission until its answer's last byte is written: three times
  // its body while it runs (its decoded arguments, the request made of them
  // and that request's text), each of its YouTrack replies as it arrives
  // and what it builds of them as it is built (charges.h), and once its
  // answer is made, that answer alone until written. With the bodies being
  // read (128 MiB) and parsed it keeps the process under 512 MB. An account
  // alone gets 96 MiB: 8 calls of the 4 MiB a body may have, or 34 of
  // 960 KiB; the last 48 MiB are kept for each account's first 192 KiB.
  std::size_t call_bytes = 192 * 1024 * 1024;
  // How long a tool call may run, from the start of its handling until its
  // answer is made. The tool lane of /mcp (mcp_tool_lane, hosted.h) reads it
  // from the ledger and expires the call's cancellation past it: its waits on
  // YouTrack are cut, and what it builds of its replies stops at its next
  // charge; the transport then answers it with an error naming this bound.
  std::chrono::milliseconds call_time = std::chrono::seconds(90);
  // Open event streams (GET /mcp), shared fairly by the accounts. Each holds
  // its connection for as long as its session lives, so 200, well below the
  // connections, with the 400 calls leaves 400 of them to the pages, /token,
  // /healthz and cancellations whatever the streams and calls hold.
  std::size_t streams = 200;
};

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

// The bounds of Settings a request can be refused at, named as its fields.
enum class Bound : std::uint8_t {
  connections,
  read_buffers,
  reading_bytes,
  parsing_bytes,
  calls,
  call_bytes,
  streams,
  call_time,
};

// A request refused at `bound`, whose value is `limit` (in seconds for
// call_time), on `side`.
struct Refusal {
  Bound bound;
  Side side;
  std::size_t limit;

  // 429 for what the holder's own holding passed, 503 for the service's or
  // the anonymous connections', 413 for a request larger than any share.
  unsigned status() const {
    switch (side) {
      case Side::holder: return 429;
      case Side::service:
      case Side::anonymous: return 503;
      case Side::oversized: return 413;
    }
    return 503;
  }
};

// The order of each holder's tool calls in progress, by admission, so that
// calls whose bytes together pass their holder's part all make progress: the
// oldest goes on, and the younger that have written nothing give way (their
// next charge refused, what they hold given back) and run again once an older
// one has ended (HeldCall, held_call.h). It orders and wakes; what is held is
// counted by the shares alone, so the order adds nothing to any bound. From
// any thread.
class CallOrder {
 public:
  // A call in the order. Its hooks are called under the order's lock, so
  // they must not call the order.
  class Member {
   public:
    virtual ~Member() = default;
    // An older call of its holder needs the room: refuse this call's next
    // charge so that it gives back what it holds; false when it cannot run
    // again (it wrote, or its tool is not one to run twice).
    virtual bool give_way() = 0;
    // What the call may wait for changed: an older call of its holder
    // ended, or one gave back what it held.
    virtual void wake() = 0;
  };

  // `member` last in `holder`'s order, told to give way at once while an
  // older call has the holder's room to itself; its place in the order.
  std::uint64_t enter(Holder holder, Member& member);
  // The call of that place has ended: the other calls are woken (what it
  // held may be what one of any holder waits for), and its claim on its
  // holder's room ends with it.
  void leave(Holder holder, std::uint64_t place);
  // Whether no call of `holder` entered before `place` is still in.
  bool oldest(Holder holder, std::uint64_t place) const;
  // How many calls of `holder` entered before `place` are still in.
  std::size_t older(Holder holder, std::uint64_t place) const;
  // The call of `place`, refused for room, claims its holder's room: every
  // younger call is told to give way, and so is every call entering until
  // it leaves.
  void claim(Holder holder, std::uint64_t place);
  // Whether an older call than `place` claims its holder's room.
  bool claimed_before(Holder holder, std::uint64_t place) const;
  // Every call of `holder` woken.
  void wake(Holder holder);
  // Bytes the calls of `holder` running again are expected to take (what
  // each held when refused), so that the waiting ones do not all run again
  // into the same room: promised when one runs again, withdrawn once it
  // ends or is refused.
  void promise(Holder holder, std::size_t bytes);
  void withdraw(Holder holder, std::size_t bytes);
  std::size_t promised(Holder holder) const;

 private:
  struct Calls {
    std::map<std::uint64_t, Member*> members;
    std::optional<std::uint64_t> claim;
    std::size_t promised = 0;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  std::unordered_map<Holder, Calls, HolderHash> holders_;
};

// The tool calls in progress (Settings::calls) and the bytes they hold
// (Settings::call_bytes), each shared fairly by the callers: a call takes a
// place in both or in neither. What all accounts' calls hold together never
// passes call_bytes: every byte is taken before it is spent and what a call
// frees is given back as it is freed (HeldCall), so the order of CallOrder
// overshoots nothing; a call giving way holds what it took until it has
// unwound, at most its next step (kRoomStep, or a transfer's chunk) refused.
// From any thread.
class CallShares {
 public:
  // A call's places, given back when it ends.
  struct Place {
    FairShare::Ticket call;
    FairShare::Ticket bytes;
  };

  explicit CallShares(const Settings& settings) : calls_(settings.calls), bytes_(settings.call_bytes) {}

  // A place for one more call of `holder` holding `bytes` at first, or the
  // bound it would pass.
  std::expected<Place, Refusal> admit(Holder holder, std::size_t bytes);
  const FairShare& calls() const { return calls_; }
  const FairShare& bytes() const { return bytes_; }
  CallOrder& order() { return order_; }

 private:
  FairShare calls_;
  FairShare bytes_;
  CallOrder order_;
};

// The one sentence of each bound and side, told to the client and logged:
// it names what was passed and its value, and when to try again, or, for a
// request larger than any share, that trying again cannot help.
std::string sentence(const Refusal& refusal);
// The plain-text body of the server's own refusal: the status's reason
// phrase, then the sentence.
std::string refusal_text(const Refusal& refusal);
// The bound as Settings names it.
std::string_view name(Bound bound);
// Logs the refusal of `what` at WARN under `target`: the sentence, and the
// bound with its value.
void log_refusal(std::string_view target, std::string_view what, const Refusal& refusal);
// The plain-text answer to `what` refused: refusal_text with Retry-After
// (none for a request larger than any share), logged as log_refusal does.
Response refusal_response(std::string_view target, std::string_view what, const Refusal& refusal);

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

namespace orvane::web::http::admission {

// What the connections and their requests hold, each part under its bound
// of Settings and charged to its holder (charges.h says for what): a
// connection's place to the connection; its read buffer with what its head
// builds, its body's memory as handed out, the body's parse, its event
// stream and its calls with their bytes to the account once its head names
// one, else to the connection. Every bound but the connections is shared
// fairly, so a flood of heads or of an account's requests is refused before
// a new connection's first head. From any thread.
//
// Not counted here, each under a bound of its own: the connections past
// their last answer that drain what their client still sends, which leave
// their place here and take one of the server's draining Admission (as many
// as Settings::connections, session.cpp; past it they close undrained); the
// password-hashing requests running or waiting for a thread (ServerOptions::
// hashing_threads and hashing_queue, HandlerLanes; past it 503); and the
// freed body mappings kept for the next bodies (BodyMemory, up to four body
// limits, session.cpp).
class Ledger {
 public:
  explicit Ledger(const Settings& settings);
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  const Settings& settings() const { return settings_; }
  Admission& connections() { return connections_; }
  // One unit a byte of a read buffer or of what a head builds.
  FairShare& read_buffers() { return read_buffers_; }
  FairShare& reading() { return reading_; }
  FairShare& parsing() { return parsing_; }
  FairShare& streams() { return streams_; }
  CallShares& calls() { return calls_; }
  const Admission& connections() const { return connections_; }
  const FairShare& read_buffers() const { return read_buffers_; }
  const FairShare& reading() const { return reading_; }
  const FairShare& parsing() const { return parsing_; }
  const FairShare& streams() const { return streams_; }
  const CallShares& calls() const { return calls_; }

 private:
  const Settings settings_;
  Admission connections_;
  FairShare read_buffers_;
  FairShare reading_;
  FairShare parsing_;
  FairShare streams_;
  CallShares calls_;
};

}  // namespace orvane::web::http::admission
