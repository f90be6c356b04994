// The rule that admits what many clients hold of one bound at once: calls in
// progress, the bytes of their bodies, the bytes of bodies being read. A
// fixed share per holder under a fixed total cannot hold: total / share
// holders starve the rest. So a holder is admitted only while what it then
// holds is at most what stays free for all the others. A holder alone may
// take half the bound; when the bound runs short, the holders that hold the
// most are the ones refused, and one that holds little is still admitted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvane::web::http::admission {

// Every bound the service keeps on what its clients make it hold at once,
// all connections and accounts together.
struct Settings {
  // Open connections; past it, 503 and the connection closed.
  std::size_t connections = 1000;
  // Bytes of request bodies arrived and not yet taken by their handler.
  std::size_t reading_bytes = 128 * 1024 * 1024;
  // Bytes of /mcp bodies waiting for or in their parse.
  std::size_t parsing_bytes = 64 * 1024 * 1024;
  // Tool calls in progress, well below `connections`: the pages, /token,
  // /healthz and cancellations always find a connection.
  std::size_t calls = 400;
  // Bytes of the bodies of the tool calls in progress.
  std::size_t call_bytes = 128 * 1024 * 1024;
};

// The bounds a request is refused at, each answered in a sentence of its own
// so that a client, and an operator without debug logs, can tell which one.
enum class Bound : std::uint8_t {
  connections,    // Settings::connections
  reading_bytes,  // Settings::reading_bytes, all holders together
  reading_share,  // an account's own part of reading_bytes
};

// The body of the answer to a request refused at `bound`, its status's
// reason phrase first.
std::string_view refusal_sentence(Bound bound);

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

// Whether `units` more fit `bound` when all holders hold `total`, of which
// this one `holding`: they fit, and the holder then holds no more than what
// is left free. Nothing more (0) is always admitted.
bool fair_admits(std::size_t bound, std::size_t total, std::size_t holding, std::size_t units);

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
    // Gives back what the ticket holds, now.
    void release();
    std::size_t units() const { return units_; }
    Holder holder() const { return holder_; }

   private:
    friend class FairShare;
    Ticket(FairShare& share, Holder holder, std::size_t units) : share_(&share), holder_(holder), units_(units) {}
    FairShare* share_;
    Holder holder_;
    std::size_t units_;
  };

  explicit FairShare(std::size_t bound) : bound_(bound) {}
  FairShare(const FairShare&) = delete;
  FairShare& operator=(const FairShare&) = delete;

  // A ticket holding `units` for `holder`, or nothing when the rule refuses
  // them. A ticket of 0 units is always given: it grows later.
  std::optional<Ticket> enter(Holder holder, std::size_t units);
  std::size_t bound() const { return bound_; }
  std::size_t held() const;
  std::size_t held_by(Holder holder) const;
  // Holders holding anything.
  std::size_t holders() const;

 private:
  bool take(Holder holder, std::size_t units);
  void give_back(Holder holder, std::size_t units);

  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::size_t total_ = 0;
  std::unordered_map<Holder, std::size_t, HolderHash> held_;
};

}  // namespace orvane::web::http::admission
