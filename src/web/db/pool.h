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
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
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
  bool create_if_missing = false;
  std::optional<bool> shared_cache;  // absent: SQLite's default
  bool foreign_keys = false;         // PRAGMA foreign_keys = ON on every connection
  std::chrono::milliseconds busy_timeout{0};
};

// Only what the URL says; no option is added.
Result<ConnectOptions> parse_url(std::string_view url);

// Which file a path names: another file put at the path has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file at `path` now, or the errno of the failure to look (ENOENT for
// no path at all).
std::expected<FileIdentity, int> identify_file(const char* path);

struct PoolLimits {
  std::size_t max_connections = 10;
  // Connections kept idle once given back; more are closed as they come
  // back, unless a caller waits for one, so a burst's connections (each a
  // descriptor and a page cache) do not outlive it.
  std::size_t max_idle = 2;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1'800};
};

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
  // acquire_timeout without a free connection, or when a new one cannot be opened.
  Result<Lease> acquire() const;

  // Open connections, idle and leased (for tests and diagnostics).
  std::size_t size() const;
  // Callers waiting for a connection (for tests and diagnostics).
  std::size_t waiting() const;

  const ConnectOptions& options() const;

  // The time every store over this pool reads as "now" (stored times,
  // expiry checks, the sweep). Set before the pool is shared; empty reads
  // the system clock.
  void set_clock(clock::WallClock clock);
  std::chrono::system_clock::time_point now() const;

  struct Impl;

 private:
  explicit Pool(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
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
  // The database file this connection opened: none in memory, or when it
  // could not be told just after the opening.
  const std::optional<FileIdentity>& opened_file() const;

  struct Connection;

 private:
  friend class Pool;
  Lease(std::shared_ptr<Impl> pool, std::unique_ptr<Connection> connection);
  std::shared_ptr<Impl> pool_;
  std::unique_ptr<Connection> connection_;
  SQLite::Database* db_ = nullptr;
};

}  // namespace orvane::web::db
