#include "web/db/pool.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <fmt/format.h>
#include <limits>
#include <list>
#include <mutex>
#include <utility>
#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/url.h"

namespace orvane::web::db {
namespace {

using Clock = std::chrono::steady_clock;


std::atomic<unsigned long> memory_database_seq{0};

// Which file a path names: another file put at the path has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file at `path` now, or the errno of the failure to look (ENOENT for
// no path at all).
std::expected<FileIdentity, int> identify_file(const char* path) {
  struct stat st{};
  if (::stat(path, &st) != 0) return std::unexpected(errno);
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Whether the file SQLite holds open for `db` is no longer the one its path
// names (SQLite compares the inode of its descriptor with the path's).
bool has_moved(SQLite::Database& db) {
  int moved = 0;
  return sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

// What the path of the pool's file names now.
struct Place {
  enum Kind { here, gone, unreachable } kind = here;
  int error = 0;  // for unreachable: why the path could not be looked up
};

}  // namespace

Result<ConnectOptions> parse_url(std::string_view url) {
  if (!url.starts_with("sqlite:")) return fail("the URL does not begin with \"sqlite:\"");
  std::string_view rest = url.substr(7);
  if (rest.starts_with("//")) rest.remove_prefix(2);
  std::string_view path = rest, query;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    path = rest.substr(0, q);
    query = rest.substr(q + 1);
  }

  ConnectOptions options;
  if (path == ":memory:" || path == "file::memory:") {
    options.in_memory = true;
    options.path = std::string(path);
  } else {
    options.path = url::percent_decode(path);
    if (!orvane::text::is_valid_utf8(options.path)) return fail("the database path is not valid UTF-8");
  }

  std::size_t start = 0;
  while (start <= query.size() && !query.empty()) {
    auto end = query.find('&', start);
    std::string_view piece = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? query.size() + 1 : end + 1;
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    std::string key = url::percent_decode(piece.substr(0, eq), url::Plus::space);
    std::string value = eq == std::string_view::npos ? std::string() : url::percent_decode(piece.substr(eq + 1), url::Plus::space);
    if (key == "mode") {
      if (value == "ro") {
        options.read_only = true;
      } else if (value == "rw") {
      } else if (value == "rwc") {
        options.create_if_missing = true;
      } else if (value == "memory") {
        options.in_memory = true;
      } else {
        return fail(fmt::format("unknown value `{}` for `mode`", value));
      }
    } else if (key == "cache") {
      if (value == "shared") {
        options.shared_cache = true;
      } else if (value == "private") {
        options.shared_cache = false;
      } else {
        return fail(fmt::format("unknown value `{}` for `cache`", value));
      }
    } else {
      return fail(fmt::format("unknown query parameter `{}`", key));
    }
  }
  // SQLite would open an empty name as a private temporary database, a
  // different one for every pooled connection.
  if (!options.in_memory && options.path.empty()) return fail("the database path is empty");
  return options;
}

struct Pool::Lease::Connection {
  std::unique_ptr<SQLite::Database> db;
  Clock::time_point created;
  Clock::time_point idle_since;
};

struct Pool::Impl {
  // A descriptor of the pool's file, held until every connection is closed
  // (the first member, so the last destroyed): with no connection open, the
  // file deleted would otherwise free its inode number for a new file at the
  // path, which would then pass for the pool's.
  struct Pin {
    int fd = -1;
    ~Pin() {
      if (fd >= 0) ::close(fd);
    }
  } pin;
  ConnectOptions options;
  PoolLimits limits;
  std::string open_name;
  int flags = 0;
  clock::WallClock clock;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::unique_ptr<Lease::Connection>> idle;  // most recently used at the back
  std::size_t open_count = 0;                            // idle and leased
  std::list<std::uint64_t> waiting;                      // tickets in arrival order
  std::uint64_t next_ticket = 0;
  // An in-memory database lives only while a connection to it is open; this
  // one is never handed out and keeps it alive for the pool's lifetime.
  std::unique_ptr<SQLite::Database> keeper;

  // The file the first connection opened, by the name SQLite resolved (so a
  // change of working directory does not matter); none in memory.
  std::string filename;
  std::optional<FileIdentity> start;
  // Set once and for good; gone_cause is written before and never after.
  std::atomic<bool> gone{false};
  std::string gone_cause;

  // The write turn: writes in arrival order, the front one holding it. A
  // queue of our own, as SQLite's busy handler lets waiting writers sleep
  // and retry in no order, so that one can wait out the busy timeout while
  // later ones pass it.
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  std::list<std::uint64_t> writers;
  std::uint64_t next_writer = 0;

  Status take_write_turn(Clock::time_point deadline) {
    std::unique_lock lock(turn_mutex);
    const std::uint64_t ticket = next_writer++;
    writers.push_back(ticket);
    if (turn_changed.wait_until(lock, deadline, [&] { return writers.front() == ticket; })) return {};
    writers.remove(ticket);
    turn_changed.notify_all();
    return fail(busy_error("the writes before this one did not end in time"));
  }

  void release_write_turn() {
    std::lock_guard lock(turn_mutex);
    writers.pop_front();
    turn_changed.notify_all();
  }

  Error busy_error(std::string_view why) const {
    return Error::with_detail(
        fmt::format("the database stayed busy past the service's wait of {:g} s: {}",
                    std::chrono::duration<double>(limits.busy_wait).count(), why),
        Busy{});
  }

  // Throws SQLite::Exception.
  std::unique_ptr<SQLite::Database> open_database() const {
    return std::make_unique<SQLite::Database>(open_name, flags, static_cast<int>(options.busy_timeout.count()));
  }

  // Throws SQLite::Exception.
  std::unique_ptr<Lease::Connection> prepare(std::unique_ptr<SQLite::Database> db) {
    if (options.foreign_keys) db->exec("PRAGMA foreign_keys = ON");
    if (start) sqlite3_commit_hook(db->getHandle(), &Impl::on_commit, this);
    auto now = Clock::now();
    return std::make_unique<Lease::Connection>(Lease::Connection{std::move(db), now, now});
  }

  // The first connection's file becomes the pool's.
  Status take_start(SQLite::Database& db) {
    filename = sqlite3_db_filename(db.getHandle(), "main");
    auto found = identify_file(filename.c_str());
    if (!found) return fail(cannot_reach(found.error()));
    if (has_moved(db))
      return fail(Error("another file is at its path")
                      .context(fmt::format("the SQLite database {} was replaced while the service opened it; start "
                                           "the service again",
                                           filename)));
    pin.fd = ::open(filename.c_str(), O_RDONLY | O_CLOEXEC);
    if (pin.fd < 0) return fail(errno_text(errno));
    start = *found;
    return {};
  }

  // The file stays readable through the pin until the process ends, and
  // nothing writes it once it is gone, so a plain copy of the pin is whole:
  // it holds every write answered as saved, which a backup lacks. The command
  // runs as it stands, whatever the path holds.
  std::string gone_sentence() const {
    return fmt::format(
        "the SQLite database {0} is gone: it was deleted or replaced while the service runs, so nothing can be read "
        "or saved until a restart, and the restart closes the file the service still holds; before restarting, save "
        "that file, which holds every write answered as saved: `cp /proc/{1}/fd/{2} {3}` as root, then stop "
        "the service, put {0}.saved in place of {0} as for a restore, and start it (restore the last backup only if "
        "that copy cannot be made: it lacks what was saved since)",
        filename, ::getpid(), pin.fd, orvane::text::shell_word(filename + ".saved"));
  }

  Error cannot_reach(int error) const {
    return Error(fmt::format(
        "the SQLite database {} cannot be reached by its path: {}; nothing can be saved until it can, and the "
        "service goes on by itself once it reaches the file",
        filename, errno_text(error)));
  }

  Error gone_error() const { return Error(gone_cause).context(gone_sentence()); }

  void mark_gone(const char* cause) {
    std::lock_guard lock(mutex);
    if (gone.load()) return;
    gone_cause = cause;
    gone.store(true);
    changed.notify_all();
  }

  // Another file or none at the path is the pool's file gone, for good: the
  // old file and the one at the path must never both be served, and a file
  // put back later may lack what was written meanwhile.
  Place look() {
    if (!start) return {};
    if (gone.load()) return {Place::gone};
    auto now = identify_file(filename.c_str());
    if (now && *now == *start) return {};
    if (!now && now.error() != ENOENT && now.error() != ENOTDIR) return {Place::unreachable, now.error()};
    mark_gone(now ? "another file is at its path" : "no file is at its path");
    return {Place::gone};
  }

  // SQLite's commit hook: a commit to a file no longer at its path becomes a
  // rollback, so that what is answered as failed is saved in neither file.
  static int on_commit(void* self) { return static_cast<Impl*>(self)->look().kind == Place::gone ? 1 : 0; }

  // A connection opened after the first: never to a missing file (it is not
  // made again) nor to another file put at the path. Throws SQLite::Exception.
  Result<std::unique_ptr<Lease::Connection>> connect() {
    if (!start) return prepare(open_database());
    if (look().kind == Place::gone) return fail(gone_error());
    auto db = open_database();
    // The path named the pool's file just before the opening; that it still
    // does, and that SQLite holds that inode, tells a file swapped in between.
    Place place = look();
    if (place.kind == Place::here && has_moved(*db)) {
      mark_gone("another file is at its path");
      place.kind = Place::gone;
    }
    if (place.kind == Place::gone) return fail(gone_error());
    if (place.kind == Place::unreachable) return fail(cannot_reach(place.error));
    return prepare(std::move(db));
  }

  bool expired(const Lease::Connection& c, Clock::time_point now) const {
    return now - c.created >= limits.max_lifetime || now - c.idle_since >= limits.idle_timeout;
  }

  // A connection that is still usable: not left inside a transaction and
  // answering a trivial statement.
  static bool healthy(const Lease::Connection& c) {
    sqlite3* handle = c.db->getHandle();
    return sqlite3_get_autocommit(handle) != 0 && c.db->tryExec("SELECT 1") == SQLITE_OK;
  }

  // A new connection in a slot already counted, given up on failure.
  Result<std::unique_ptr<Lease::Connection>> open_new() {
    Result<std::unique_ptr<Lease::Connection>> fresh = fail("");
    try {
      fresh = connect();
    } catch (const std::exception& e) {
      fresh = fail(e.what());
    }
    if (!fresh) release_slot();
    return fresh;
  }

  void release_slot() {
    std::lock_guard lock(mutex);
    --open_count;
    changed.notify_all();
  }

  // Closes the idle connections of a pool whose file is gone.
  void close_idle() {
    std::deque<std::unique_ptr<Lease::Connection>> closing;
    std::lock_guard lock(mutex);
    open_count -= idle.size();
    closing.swap(idle);
    changed.notify_all();
  }

  // SQLite opens a file it may not write (made immutable, say) read-only
  // without a word; kept, such a connection would go on refusing writes
  // after the file is writable again.
  bool fell_back_to_read_only(const Lease::Connection& c) const {
    return (flags & SQLITE_OPEN_READWRITE) != 0 && sqlite3_db_readonly(c.db->getHandle(), "main") == 1;
  }

  void give_back(std::unique_ptr<Lease::Connection> c) {
    auto now = Clock::now();
    bool keep = sqlite3_get_autocommit(c->db->getHandle()) != 0 && now - c->created < limits.max_lifetime &&
                !fell_back_to_read_only(*c) && !gone.load();
    std::unique_ptr<Lease::Connection> closing;
    {
      std::lock_guard lock(mutex);
      if (keep && (idle.size() < limits.max_idle || !waiting.empty())) {
        c->idle_since = now;
        idle.push_back(std::move(c));
      } else {
        closing = std::move(c);
        --open_count;
      }
      changed.notify_all();
    }
  }
};

namespace {

constexpr std::chrono::milliseconds kLongestSqliteWait{std::numeric_limits<int>::max()};

Status check_wait(std::string_view name, std::chrono::milliseconds wait) {
  if (wait.count() >= 0 && wait <= kLongestSqliteWait) return {};
  return fail(fmt::format("the SQLite pool's {} of {} ms is not a wait SQLite can keep (0 to {} ms)", name,
                          wait.count(), kLongestSqliteWait.count()));
}

}  // namespace

Status check_limits(const PoolLimits& limits) { return check_wait("busy wait", limits.busy_wait); }

Result<Pool> Pool::open(ConnectOptions options, PoolLimits limits) {
  ORVANE_TRY(check_limits(limits));
  ORVANE_TRY(check_wait("busy timeout", options.busy_timeout));
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->limits = limits;
  const ConnectOptions& o = impl->options;
  if (o.in_memory) {
    bool named = !o.path.empty() && o.path != ":memory:" && o.path != "file::memory:";
    std::string name = named ? o.path : fmt::format("orvane-memory-{}", memory_database_seq.fetch_add(1));
    // A named in-memory database with a shared cache is what lets the pooled
    // connections see one database; SQLite offers that only as a URI.
    impl->open_name = fmt::format("file:{}?mode=memory&cache=shared", url::percent_encode_component(name));
    impl->flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
  } else {
    impl->open_name = o.path;
    impl->flags = o.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (!o.read_only && o.create_if_missing) impl->flags |= SQLITE_OPEN_CREATE;
    if (o.shared_cache) impl->flags |= *o.shared_cache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
  }
  try {
    if (o.in_memory) {
      impl->keeper = impl->open_database();
      impl->idle.push_back(impl->prepare(impl->open_database()));
    } else {
      auto db = impl->open_database();
      ORVANE_TRY(impl->take_start(*db));
      impl->idle.push_back(impl->prepare(std::move(db)));
      impl->flags &= ~SQLITE_OPEN_CREATE;
    }
    impl->open_count = 1;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return Pool(std::move(impl));
}

bool is_busy(const Error& error) { return error.detail<Busy>() != nullptr; }

Result<Pool::Lease> Pool::acquire() const { return acquire_by(Clock::now() + impl_->limits.acquire_timeout); }

Result<Pool::Lease> Pool::acquire_for_write() const {
  Impl& p = *impl_;
  const auto deadline = Clock::now() + p.limits.busy_wait;
  ORVANE_TRY(p.take_write_turn(deadline));
  auto lease = acquire_by(deadline);
  if (!lease) {
    p.release_write_turn();
    return lease;
  }
  lease->write_turn_ = true;
  // SQLite's own wait for the lock (a backup's read, another process's
  // write) takes what is left of the caller's.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  sqlite3_busy_timeout(lease->db().getHandle(), static_cast<int>(std::max<std::int64_t>(1, left.count())));
  return lease;
}

Result<Pool::Lease> Pool::acquire_by(Clock::time_point deadline) const {
  Impl& p = *impl_;
  std::unique_lock lock(p.mutex);
  std::uint64_t ticket = p.next_ticket++;
  p.waiting.push_back(ticket);
  while (true) {
    if (p.gone.load()) {
      p.waiting.remove(ticket);
      p.changed.notify_all();
      lock.unlock();
      p.close_idle();
      return fail(p.gone_error());
    }
    if (p.waiting.front() == ticket) {
      auto now = Clock::now();
      std::vector<std::unique_ptr<Lease::Connection>> closing;
      for (auto it = p.idle.begin(); it != p.idle.end();) {
        if (p.expired(**it, now)) {
          closing.push_back(std::move(*it));
          it = p.idle.erase(it);
          --p.open_count;
        } else {
          ++it;
        }
      }
      if (!p.idle.empty()) {
        auto c = std::move(p.idle.back());
        p.idle.pop_back();
        p.waiting.pop_front();
        p.changed.notify_all();
        lock.unlock();
        closing.clear();
        if (p.look().kind == Place::gone) {
          c.reset();
          p.release_slot();
          p.close_idle();
          return fail(p.gone_error());
        }
        if (Impl::healthy(*c)) return Lease(impl_, std::move(c));
        // Replace a broken connection with a new one in the same slot.
        c.reset();
        auto fresh = p.open_new();
        if (!fresh) return fail(std::move(fresh).error());
        return Lease(impl_, std::move(*fresh));
      }
      if (p.open_count < p.limits.max_connections) {
        ++p.open_count;
        p.waiting.pop_front();
        p.changed.notify_all();
        lock.unlock();
        closing.clear();
        auto fresh = p.open_new();
        if (!fresh) return fail(std::move(fresh).error());
        return Lease(impl_, std::move(*fresh));
      }
    }
    if (p.changed.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline) {
      p.waiting.remove(ticket);
      p.changed.notify_all();
      // As busy as a database held: the caller may come back.
      return fail(Error::with_detail("timed out waiting for a free database connection", Busy{}));
    }
  }
}

std::size_t Pool::size() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->open_count;
}

std::size_t Pool::writers() const {
  std::lock_guard lock(impl_->turn_mutex);
  return impl_->writers.size();
}

std::size_t Pool::waiting() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->waiting.size();
}

const ConnectOptions& Pool::options() const { return impl_->options; }

void Pool::set_clock(clock::WallClock clock) { impl_->clock = std::move(clock); }

std::chrono::system_clock::time_point Pool::now() const { return clock::read(impl_->clock); }

Pool::Lease::Lease(std::shared_ptr<Impl> pool, std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)), db_(connection_->db.get()) {}

Pool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)),
      connection_(std::move(other.connection_)),
      db_(other.db_),
      write_turn_(std::exchange(other.write_turn_, false)) {
  other.db_ = nullptr;
}

Error Pool::Lease::explain_moved(Error cause) const {
  Place place = pool_->look();
  if (place.kind == Place::gone) return pool_->gone_error();
  if (place.kind == Place::unreachable) return std::move(cause).context(pool_->cannot_reach(place.error).message());
  // The file is back by now.
  return std::move(cause).context(fmt::format(
      "the SQLite database {} could not be reached by its path for a while; the service goes on by itself once it "
      "reaches the file",
      pool_->filename));
}

Pool::Lease::~Lease() {
  if (!pool_) return;
  if (connection_) {
    if (write_turn_) sqlite3_busy_timeout(db_->getHandle(), static_cast<int>(pool_->options.busy_timeout.count()));
    pool_->give_back(std::move(connection_));
  }
  if (write_turn_) pool_->release_write_turn();
}

}  // namespace orvane::web::db
