// SQLite database URLs and a small pool of connections over one database.
//
// A URL is "sqlite:" (optionally followed by "//"), the database file's path
// (percent-decoded; relative to the working directory) or ":memory:", and an
// optional "?" with "&"-separated parameters: mode=ro|rw|rwc|memory and
// cache=shared|private. Anything else makes the URL invalid.
//
// The pool hands out one connection per caller and blocks while all are in
// use. Operations on it are blocking; asynchronous callers run them on their
// worker pool.
//
// A pool over a file serves the one file its first connection opened. Every
// lease and every commit checks that the path still names that file: once
// another file or none is there, the pool is gone for good, since the two
// would otherwise be served side by side (and share one journal name). Every
// later acquire fails with the "is gone" error, a commit under way is turned
// into a rollback, and no connection opens the path again. Only the first
// connection may create the file. The pool keeps its file open until it is
// destroyed, and the "is gone" error names that descriptor, so that the file
// can be copied whole before a restart closes it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace SQLite {
class Database;
}

namespace orvane::web::db {

struct ConnectOptions {
  std::string path;  // the database file as written in the URL (percent-decoded)
  bool in_memory = false;
  bool read_only = false;
  bool create_if_missing = false;    // the first connection only
  std::optional<bool> shared_cache;  // absent: SQLite's default
  bool foreign_keys = false;         // PRAGMA foreign_keys = ON on every connection
  std::chrono::milliseconds busy_timeout{0};
};

// Only what the URL says; no option is added.
Result<ConnectOptions> parse_url(std::string_view url);

struct PoolLimits {
  std::size_t max_connections = 10;
  // Connections kept idle once given back; more are closed as they come
  // back, unless a caller waits for one, so a burst's connections (each a
  // descriptor and a page cache) do not outlive it.
  std::size_t max_idle = 2;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1'800};
  // How long a caller waits for the database before it is told to come back:
  // a write for its turn (the service's writes reach SQLite one at a time, in
  // arrival order) and then for SQLite's lock, a read for a lock another
  // process holds. Well above the few seconds the documented backup's copy
  // holds the file.
  std::chrono::milliseconds busy_wait{15'000};
};

// Limits the pool can keep: SQLite takes its wait as whole milliseconds in
// an int, so a busy wait (or a connection's busy timeout) that is negative or
// past INT_MAX ms would come out as another wait, or as none at all. Refused
// with the limit named.
Status check_limits(const PoolLimits& limits);

// The root detail of an error of a database that stayed busy past the pool's
// busy_wait (or had no free connection for as long): nothing was done, and
// the request may be made again later.
struct Busy {};
bool is_busy(const Error& error);

// A shared handle: copies use the same connections. Waiting callers are
// served in arrival order; a connection is checked before it is handed out;
// one given back past max_idle is closed, and idle and old connections are
// closed when the pool is next used.
class Pool {
 public:
  class Lease;

  // Opens the first connection at once, so a database that cannot be opened
  // fails here (with SQLite's message).
  static Result<Pool> open(ConnectOptions options, PoolLimits limits = {});

  // A connection for the caller alone until the lease ends. Fails after
  // acquire_timeout without a free connection, when a new one cannot be
  // opened, or when the file is gone ("the SQLite database … is gone: …").
  Result<Lease> acquire() const;
  // A connection for a write: the caller first waits for its turn behind the
  // writes that came before it, then holds the turn until the lease ends, so
  // only one write at a time waits on SQLite's lock. Fails as Busy when the
  // turn or the lock is not had within busy_wait of the call.
  Result<Lease> acquire_for_write() const;

  // Open connections, idle and leased (for tests and diagnostics).
  std::size_t size() const;
  // Callers waiting for a connection (for tests and diagnostics).
  std::size_t waiting() const;
  // Writes holding or waiting for the write turn (for tests and diagnostics).
  std::size_t writers() const;

  const ConnectOptions& options() const;

  // The time every store over this pool reads as "now" (stored times,
  // expiry checks, the sweep). Set before the pool is shared; empty reads
  // the system clock.
  void set_clock(clock::WallClock clock);
  std::chrono::system_clock::time_point now() const;

  struct Impl;

 private:
  explicit Pool(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  Result<Lease> acquire_by(std::chrono::steady_clock::time_point deadline) const;
  std::shared_ptr<Impl> impl_;
};

class Pool::Lease {
 public:
  Lease(Lease&& other) noexcept;
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease();

  SQLite::Database& db() const { return *db_; }
  // `cause` (a commit the pool refused, or SQLite's "attempt to write a
  // readonly database" for a file it cannot find again by its path) said by
  // what is at the path now: the pool's "is gone" error when another file or
  // none is there; the system's reason when the path cannot be looked up,
  // which passes without a restart.
  Error explain_moved(Error cause) const;

  struct Connection;

 private:
  friend class Pool;
  Lease(std::shared_ptr<Impl> pool, std::unique_ptr<Connection> connection);
  std::shared_ptr<Impl> pool_;
  std::unique_ptr<Connection> connection_;
  SQLite::Database* db_ = nullptr;
  bool write_turn_ = false;
};

}  // namespace orvane::web::db
