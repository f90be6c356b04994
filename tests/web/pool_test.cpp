#include "web/db/pool.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/eventually.h"
#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/history_guard.h"
#include "web/db/oauth.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

TEST(SqliteUrl, ParsesPathsAndTheKnownParameters) {
  struct Case {
    std::string url;
    std::string path;
    bool in_memory = false, read_only = false, create = false;
    std::optional<bool> shared_cache;
  };
  const Case cases[] = {
      {"sqlite://orvane-mcp.db", "orvane-mcp.db", false, false, false, std::nullopt},
      {"sqlite:orvane-mcp.db", "orvane-mcp.db", false, false, false, std::nullopt},
      {"sqlite:///srv/state/orvane-mcp.db", "/srv/state/orvane-mcp.db", false, false, false, std::nullopt},
      {"sqlite://dir%20one/a%3Fb.db", "dir one/a?b.db", false, false, false, std::nullopt},
      {"sqlite://bad%zz.db", "bad%zz.db", false, false, false, std::nullopt},
      {"sqlite::memory:", ":memory:", true, false, false, std::nullopt},
      {"sqlite://:memory:", ":memory:", true, false, false, std::nullopt},
      {"sqlite:file::memory:", "file::memory:", true, false, false, std::nullopt},
      {"sqlite://x.db?mode=memory", "x.db", true, false, false, std::nullopt},
      {"sqlite://x.db?mode=ro", "x.db", false, true, false, std::nullopt},
      {"sqlite://x.db?mode=rw&", "x.db", false, false, false, std::nullopt},
      {"sqlite://x.db?mode=rwc&cache=shared", "x.db", false, false, true, true},
      {"sqlite://x.db?cache=private", "x.db", false, false, false, false},
  };
  for (const auto& c : cases) {
    auto o = parse_url(c.url);
    ASSERT_TRUE(o) << c.url << ": " << o.error().to_string();
    EXPECT_EQ(o->path, c.path) << c.url;
    EXPECT_EQ(o->in_memory, c.in_memory) << c.url;
    EXPECT_EQ(o->read_only, c.read_only) << c.url;
    EXPECT_EQ(o->create_if_missing, c.create) << c.url;
    EXPECT_EQ(o->shared_cache, c.shared_cache) << c.url;
    EXPECT_FALSE(o->foreign_keys);
  }
}

TEST(SqliteUrl, RefusesUnknownParametersValuesAndEmptyPaths) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"sqlite://x.db?journal=wal", "unknown query parameter `journal`"},
      {"sqlite://x.db?mode=rwx", "unknown value `rwx` for `mode`"},
      {"sqlite://x.db?cache=none", "unknown value `none` for `cache`"},
      {"sqlite://", "the database path is empty"},
      {"sqlite://?mode=rwc", "the database path is empty"},
      {"postgres://host/db", "the URL does not begin with \"sqlite:\""},
      {"sqlite://%FF.db", "the database path is not valid UTF-8"},
  };
  for (const auto& [url, message] : cases) {
    auto o = parse_url(url);
    ASSERT_FALSE(o) << url;
    EXPECT_EQ(o.error().message(), message) << url;
  }
}

class PoolTest : public ::testing::Test {
 protected:
  Pool open(PoolLimits limits) {
    auto o = parse_url("sqlite://" + (dir.path() / "p.db").string()).value();
    o.create_if_missing = true;
    o.foreign_keys = true;
    return Pool::open(o, limits).value();
  }
  testing::TempDir dir;
};

TEST_F(PoolTest, WaitsForAFreeConnectionAndTimesOut) {
  Pool pool = open({.max_connections = 2, .acquire_timeout = std::chrono::milliseconds(150)});
  EXPECT_EQ(pool.size(), 1u);  // opened at once
  auto a = pool.acquire(), b = pool.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool.size(), 2u);
  auto started = std::chrono::steady_clock::now();
  auto c = pool.acquire();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "timed out waiting for a free database connection");
  EXPECT_TRUE(is_busy(c.error()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
}

// A waiter gets the connection that another caller gives back; it may wait
// far longer than a busy machine takes to give it back.
TEST_F(PoolTest, AWaiterGetsTheConnectionGivenBack) {
  Pool pool = open({.max_connections = 2, .acquire_timeout = std::chrono::minutes(2)});
  auto a = pool.acquire(), b = pool.acquire();
  ASSERT_TRUE(a && b);
  auto waiter = std::async(std::launch::async, [&] { return pool.acquire().has_value(); });
  ASSERT_TRUE(testing::eventually([&] { return pool.waiting() == 1; }));
  { auto released = std::move(*a); }
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(pool.size(), 2u);
}

// After a burst the pool keeps only max_idle connections open, and what it
// keeps is reused rather than opened again.
TEST_F(PoolTest, ABurstLeavesOnlyTheIdleConnectionsItMayKeep) {
  Pool pool = open({.max_connections = 8, .max_idle = 2});
  for (int round = 0; round < 3; ++round) {
    std::vector<Pool::Lease> burst;
    for (int i = 0; i < 6; ++i) burst.push_back(std::move(pool.acquire().value()));
    EXPECT_EQ(pool.size(), 6u);
    burst.clear();
    EXPECT_EQ(pool.size(), 2u) << "round " << round;
  }
  auto a = pool.acquire(), b = pool.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool.size(), 2u);
}

// A connection given back while a caller waits goes to that caller, even
// past max_idle (a TEMP table lives only on the connection that made it).
TEST_F(PoolTest, AWaiterGetsTheVeryConnectionEvenPastTheIdleOnes) {
  Pool pool = open({.max_connections = 1, .max_idle = 0, .acquire_timeout = std::chrono::minutes(2)});
  auto a = pool.acquire();
  ASSERT_TRUE(a);
  a->db().exec("CREATE TEMP TABLE marker (x INTEGER)");
  auto waiter = std::async(std::launch::async, [&] {
    auto lease = pool.acquire();
    return lease &&
           lease->db().execAndGet("SELECT count(*) FROM sqlite_temp_master WHERE name = 'marker'").getInt() == 1;
  });
  ASSERT_TRUE(testing::eventually([&] { return pool.waiting() == 1; }));
  { auto released = std::move(*a); }
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(pool.size(), 0u);  // nobody waits once the waiter is done
}

TEST_F(PoolTest, EveryConnectionEnforcesForeignKeys) {
  Pool pool = open({});
  auto a = pool.acquire(), b = pool.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->db().execAndGet("PRAGMA foreign_keys").getInt(), 1);
  EXPECT_EQ(b->db().execAndGet("PRAGMA foreign_keys").getInt(), 1);
}

TEST_F(PoolTest, AConnectionGivenBackInsideATransactionIsClosed) {
  Pool pool = open({});
  {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    lease->db().exec("CREATE TABLE t (x INTEGER)");
    lease->db().exec("BEGIN");
    lease->db().exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(pool.size(), 0u);
  auto lease = pool.acquire();
  ASSERT_TRUE(lease);
  // The abandoned insert is gone and the new connection is not stuck in a transaction.
  EXPECT_EQ(lease->db().execAndGet("SELECT count(*) FROM t").getInt(), 0);
  lease->db().exec("INSERT INTO t VALUES (2)");
}

// SQLite opens a file it may not write read-only without a word. A
// connection opened while the file was immutable must not be kept: once the
// file is writable again, every connection handed out writes.
TEST_F(PoolTest, AConnectionOpenedWhileTheFileWasNotWritableIsNotKept) {
  Pool pool = open({});
  std::optional<Pool::Lease> first = pool.acquire().value();
  first->db().exec("CREATE TABLE t (x INTEGER)");
  {
    testing::ImmutableFile locked(dir.path() / "p.db");
    if (locked.refusal()) GTEST_SKIP() << *locked.refusal();
    auto opened_meanwhile = pool.acquire();
    ASSERT_TRUE(opened_meanwhile);
    ASSERT_EQ(sqlite3_db_readonly(opened_meanwhile->db().getHandle(), "main"), 1);
  }
  first.reset();
  auto a = pool.acquire(), b = pool.acquire();
  ASSERT_TRUE(a && b);
  for (auto* lease : {&*a, &*b})
    EXPECT_EQ(lease->db().tryExec("INSERT INTO t VALUES (1)"), SQLITE_OK) << lease->db().getErrorMsg();
}

// The database's write lock held by another process (a backup, the sqlite3
// shell) as long as `held` lives: BEGIN IMMEDIATE keeps reads going, BEGIN
// EXCLUSIVE stops them too.
struct HeldLock {
  HeldLock(const std::string& file, const char* begin) : db(file, SQLite::OPEN_READWRITE) { db.exec(begin); }
  void release() { db.exec("ROLLBACK"); }
  SQLite::Database db;
};

// Past the pool's wait a write and a read are told the database stayed busy
// (Busy, so that a request is told to come back), and nothing was written;
// the lock gone, the same write goes through.
TEST(BusyDatabase, AWriteOrReadPastTheWaitIsBusyAndWritesNothing) {
  testing::TempDir dir;
  const std::string file = (dir.path() / "state.db").string();
  auto pool = open_pool("sqlite://" + file, {.busy_wait = std::chrono::milliseconds(200)});
  ASSERT_TRUE(pool) << pool.error().to_string();
  {
    HeldLock held(file, "BEGIN IMMEDIATE");
    auto made = create_account(*pool, "late@example.com", "$argon2id$placeholder", false);
    ASSERT_FALSE(made);
    EXPECT_TRUE(is_busy(made.error())) << made.error().to_string();
    EXPECT_EQ(made.error().message(), "creating account");
    // A read goes on beside a write lock; only an exclusive one stops it.
    EXPECT_TRUE(get_account_by_email(*pool, "late@example.com"));
  }
  {
    HeldLock held(file, "BEGIN EXCLUSIVE");
    auto read = get_account_by_email(*pool, "late@example.com");
    ASSERT_FALSE(read);
    EXPECT_TRUE(is_busy(read.error())) << read.error().to_string();
  }
  auto found = get_account_by_email(*pool, "late@example.com");
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  EXPECT_TRUE(create_account(*pool, "late@example.com", "$argon2id$placeholder", false));
}

// Writes that queue behind another process's lock are made in the order they
// came once it goes, each waiting its turn in the pool (one at a time on
// SQLite's lock), not in the order SQLite's sleeping retries would wake them.
// The wait is far longer than the test needs; no write may time out.
TEST(BusyDatabase, WritesWaitingForTheLockAreMadeInTheOrderTheyCame) {
  constexpr int kWriters = 8;
  testing::TempDir dir;
  const std::string file = (dir.path() / "state.db").string();
  auto pool = open_pool("sqlite://" + file, {.busy_wait = std::chrono::minutes(2)});
  ASSERT_TRUE(pool) << pool.error().to_string();
  HeldLock held(file, "BEGIN IMMEDIATE");
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      if (!create_account(*pool, fmt::format("w{}@example.com", i), "$argon2id$placeholder", false)) ++failed;
    });
    // The next comes only once this one waits.
    ASSERT_TRUE(testing::eventually([&] { return pool->writers() == static_cast<std::size_t>(i + 1); }));
  }
  held.release();
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(pool->writers(), 0u);
  auto lease = pool->acquire();
  ASSERT_TRUE(lease);
  SQLite::Statement st(lease->db(), "SELECT email FROM accounts ORDER BY id");
  std::vector<std::string> order, came;
  while (st.executeStep()) order.push_back(st.getColumn(0).getString());
  for (int i = 0; i < kWriters; ++i) came.push_back(fmt::format("w{}@example.com", i));
  EXPECT_EQ(order, came);
}

// A wait SQLite cannot keep as it is given (it takes an int of milliseconds)
// is refused when the pool opens, naming it: a negative one, or one past
// INT_MAX ms, would otherwise come out as no wait at all, so that every lock
// met is answered busy at once.
TEST(BusyDatabase, AWaitSQLiteCannotKeepIsRefusedAtOpen) {
  using std::chrono::milliseconds;
  const milliseconds past_int{std::int64_t{std::numeric_limits<int>::max()} + 1};
  struct Case {
    milliseconds busy_wait, busy_timeout;
    std::string said;
  };
  const Case cases[] = {
      {milliseconds(-1), milliseconds(0), "the SQLite pool's busy wait of -1 ms"},
      {past_int, milliseconds(0), fmt::format("the SQLite pool's busy wait of {} ms", past_int.count())},
      {milliseconds(0), milliseconds(-5), "the SQLite pool's busy timeout of -5 ms"},
      {milliseconds(1000), past_int, fmt::format("the SQLite pool's busy timeout of {} ms", past_int.count())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    testing::TempDir dir;
    auto o = parse_url("sqlite://" + (dir.path() / "p.db").string()).value();
    o.create_if_missing = true;
    o.busy_timeout = c.busy_timeout;
    auto pool = Pool::open(o, {.busy_wait = c.busy_wait});
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().message(),
              c.said + fmt::format(" is not a wait SQLite can keep (0 to {} ms)", std::numeric_limits<int>::max()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "p.db"));
  }
  // The service's own opening refuses it before it makes any file.
  testing::TempDir dir;
  auto pool = open_pool("sqlite://" + (dir.path() / "state.db").string(), {.busy_wait = past_int});
  ASSERT_FALSE(pool);
  EXPECT_NE(pool.error().to_string().find("busy wait"), std::string::npos) << pool.error().to_string();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.db"));
}

TEST(MemoryPool, AllConnectionsShareOneDatabaseForThePoolsLifetime) {
  auto o = parse_url("sqlite::memory:").value();
  Pool pool = Pool::open(o, {.idle_timeout = std::chrono::seconds(0)}).value();
  {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    lease->db().exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (5)");
  }
  // Idle connections expire at once here; the data must survive that too.
  auto a = pool.acquire();
  auto b = pool.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->db().execAndGet("SELECT x FROM t").getInt(), 5);

  Pool second = Pool::open(parse_url("sqlite::memory:").value()).value();
  auto c = second.acquire();
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->db().tableExists("t"));
}


template <class T>
Status outcome_of(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  return {};
}

// The database of a pool whose file is taken away under it: the file, its
// copy put in its place or nothing, and the old file kept by a second name.
class GoneFile : public ::testing::Test {
 protected:
  void open(PoolLimits limits = {}) {
    auto opened = open_pool("sqlite://" + file.string(), limits);
    ASSERT_TRUE(opened) << opened.error().to_string();
    pool.emplace(std::move(*opened));
  }
  // A consistent copy of the file as it is now, for put_copy().
  void snapshot() {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease);
    lease->db().exec(fmt::format("VACUUM INTO '{}'", copy.string()));
  }
  // The copy renamed over the file; the old file stays readable as old.db.
  void put_copy() {
    std::filesystem::create_hard_link(file, old);
    std::filesystem::rename(copy, file);
  }
  void replace() {
    snapshot();
    put_copy();
  }
  void remove() {
    std::filesystem::create_hard_link(file, old);
    ASSERT_TRUE(std::filesystem::remove(file));
  }
  // Counted in the file at `path`, opened once the pool is closed.
  static std::int64_t count(const std::filesystem::path& path, const std::string& sql) {
    SQLite::Database db(path.string(), SQLite::OPEN_READONLY);
    return db.execAndGet(sql).getInt64();
  }
  // The line up to the descriptor it names, which the test cannot know.
  std::string gone_line() const {
    return fmt::format(
        "the SQLite database {0} is gone: it was deleted or replaced while the service runs, so nothing can be read "
        "or saved until a restart, and the restart closes the file the service still holds; before restarting, save "
        "that file, which holds every write answered as saved: `cp /proc/{1}/fd/",
        file.string(), ::getpid());
  }

  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "state.db";
  std::filesystem::path old = dir.path() / "old.db";
  std::filesystem::path copy = dir.path() / "copy.db";
  std::optional<Pool> pool;
};

// Once the path names another file or none, no connection reads or writes
// either file, those opened before included, and nothing makes the file
// again: a write under way is rolled back rather than saved in the old file,
// and every later lease fails with the "is gone" line, whether it would take
// an idle connection or open a new one.
TEST_F(GoneFile, EveryReadAndWriteFailsAndNothingMakesTheFileAgain) {
  struct Case {
    const char* name;
    bool replaced;
    std::size_t max_idle;  // 0: every lease opens a connection of its own
  } cases[] = {
      {"replaced, idle connections", true, 2},
      {"replaced, new connections", true, 0},
      {"deleted, idle connections", false, 2},
      {"deleted, new connections", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& path : {file, old, copy, std::filesystem::path(file.string() + "-journal")})
      std::filesystem::remove(path);
    pool.reset();
    open({.max_idle = c.max_idle});
    auto account = create_account(*pool, "before@example.com", "$argon2id$placeholder", false);
    ASSERT_TRUE(account);
    ASSERT_TRUE(insert_oauth_client(*pool, "client-1", std::nullopt, "[]", std::nullopt, std::nullopt));
    ASSERT_TRUE(insert_refresh_token(*pool, "rt", "client-1", account->id, now_unix() + 600, std::nullopt));
    // A write begun before the change, its journal written.
    std::optional<Pool::Lease> under_way;
    {
      auto lease = pool->acquire();
      ASSERT_TRUE(lease);
      under_way.emplace(std::move(*lease));
    }
    under_way->db().exec("BEGIN IMMEDIATE");
    under_way->db().exec("INSERT INTO accounts (email, password_hash, status, is_admin, created_at) "
                         "VALUES ('under-way@example.com', 'x', 'active', 0, 0)");

    if (c.replaced)
      replace();
    else
      remove();

    try {
      under_way->db().exec("COMMIT");
      ADD_FAILURE() << "a commit after the change succeeded";
    } catch (const SQLite::Exception& e) {
      EXPECT_EQ(e.getExtendedErrorCode(), SQLITE_CONSTRAINT_COMMITHOOK) << e.what();
      EXPECT_NE(under_way->explain_moved(Error(e.what())).to_string().find(gone_line()), std::string::npos);
    }
    under_way.reset();

    const TokenPair pair{"at2", "rt2", now_unix() + 600, now_unix() + 600};
    const std::function<Status()> operations[] = {
        [&] { return outcome_of(get_account_by_email(*pool, "before@example.com")); },
        [&] { return outcome_of(create_account(*pool, "after@example.com", "x", false)); },
        [&] { return outcome_of(rotate_refresh_token(*pool, "rt", "client-1", now_unix(), 0, 1, pair)); },
        [&] { return outcome_of(sweep_expired(*pool)); },
    };
    for (int round = 0; round < 3; ++round)
      for (const auto& operation : operations) {
        auto done = operation();
        ASSERT_FALSE(done) << "round " << round;
        EXPECT_NE(done.error().to_string().find(gone_line()), std::string::npos) << done.error().to_string();
        EXPECT_NE(done.error().to_string().find(c.replaced ? "another file is at its path" : "no file is at its path"),
                  std::string::npos)
            << done.error().to_string();
      }
    auto lease = pool->acquire();
    ASSERT_FALSE(lease);
    EXPECT_TRUE(lease.error().to_string().starts_with(gone_line())) << lease.error().to_string();
    EXPECT_TRUE(lease.error().to_string().ends_with(
        "(restore the last backup only if that copy cannot be made: it lacks what was saved since)" +
        std::string(c.replaced ? ": another file is at its path" : ": no file is at its path")))
        << lease.error().to_string();
    EXPECT_EQ(pool->size(), 0u);  // every connection closed
    EXPECT_EQ(std::filesystem::exists(file), c.replaced);
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-journal"));
    pool.reset();

    // Neither file holds a write made or finished after the change, and the
    // grant is whole in both.
    std::vector<std::filesystem::path> files = {old};
    if (c.replaced) files.push_back(file);
    for (const auto& f : files) {
      SCOPED_TRACE(f.filename().string());
      EXPECT_EQ(count(f, "SELECT count(*) FROM accounts"), 1);
      EXPECT_EQ(count(f, "SELECT count(*) FROM refresh_tokens WHERE token_hash = 'rt' AND revoked = 0"), 1);
      EXPECT_EQ(count(f, "SELECT count(*) FROM refresh_tokens"), 1);
    }
  }
}

// The path changed while every connection was idle, so no write crosses the
// change: the first lease, a read on an idle connection, must notice it. The
// line's own command then saves the file the pool still holds, whole and with
// every account, where the copy put in its place lacks the later ones; put
// back, that copy is what the next start serves.
TEST_F(GoneFile, AReadOnAnIdleConnectionNoticesAndTheLinesCommandSavesTheHeldFile) {
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced by an older copy" : "deleted");
    for (const auto& path : {file, old, copy, std::filesystem::path(file.string() + ".saved")})
      std::filesystem::remove(path);
    pool.reset();
    open({.max_idle = 2});
    const std::string emails[] = {"a@example.com", "b@example.com", "c@example.com"};
    ASSERT_TRUE(create_account(*pool, emails[0], "x", false));
    snapshot();
    for (const auto& email : {emails[1], emails[2]}) ASSERT_TRUE(create_account(*pool, email, "x", false));
    ASSERT_GE(pool->size(), 1u);  // idle, to be leased again

    if (replaced) {
      put_copy();
    } else {
      std::filesystem::remove(file);
    }
    auto read = get_account_by_email(*pool, emails[0]);
    ASSERT_FALSE(read) << "a read after the change was served";
    const std::string line = read.error().to_string();
    EXPECT_NE(line.find(gone_line()), std::string::npos) << line;

    const std::regex command("`(cp /proc/([0-9]+)/fd/[0-9]+ ([^`]+))`");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(line, found, command)) << line;
    EXPECT_EQ(found[2].str(), std::to_string(::getpid()));
    const std::filesystem::path saved = found[3].str();
    EXPECT_EQ(saved, std::filesystem::path(file.string() + ".saved"));
    ASSERT_EQ(std::system(found[1].str().c_str()), 0) << found[1].str();
    EXPECT_EQ(SQLite::Database(saved.string(), SQLite::OPEN_READONLY).execAndGet("PRAGMA integrity_check").getString(),
              "ok");
    EXPECT_EQ(count(saved, "SELECT count(*) FROM accounts"), 3);
    if (replaced) {
      EXPECT_EQ(count(file, "SELECT count(*) FROM accounts"), 1);
    }

    pool.reset();
    std::filesystem::rename(saved, file);
    open();
    for (const auto& email : emails) {
      auto account = get_account_by_email(*pool, email);
      ASSERT_TRUE(account) << account.error().to_string();
      EXPECT_TRUE(account->has_value()) << email;
    }
  }
}

// A refresh that fails because the file was replaced is not saved, so the
// client's retry with the same token is not taken as reuse: it fails the
// same way until a restart, and after it the token rotates.
TEST_F(GoneFile, ARetriedRefreshThatFailedIsNotTakenAsReuse) {
  open();
  auto account = create_account(*pool, "owner@example.com", "$argon2id$placeholder", false);
  ASSERT_TRUE(account);
  ASSERT_TRUE(insert_oauth_client(*pool, "client-1", std::nullopt, "[]", std::nullopt, std::nullopt));
  ASSERT_TRUE(insert_access_token(*pool, "at1", "client-1", account->id, std::nullopt, now_unix() + 600));
  ASSERT_TRUE(insert_refresh_token(*pool, "rt1", "client-1", account->id, now_unix() + 600, std::nullopt));
  const TokenPair second{"at2", "rt2", now_unix() + 600, now_unix() + 600};
  ASSERT_EQ(rotate_refresh_token(*pool, "rt1", "client-1", now_unix(), 0, 1, second).value().outcome,
            Rotation::Outcome::rotated);

  replace();
  const TokenPair third{"at3", "rt3", now_unix() + 600, now_unix() + 600};
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto rotated = rotate_refresh_token(*pool, "rt2", "client-1", now_unix(), 0, 1, third);
    ASSERT_FALSE(rotated) << "attempt " << attempt << " " << static_cast<int>(rotated->outcome);
    EXPECT_NE(rotated.error().to_string().find(gone_line()), std::string::npos) << rotated.error().to_string();
  }
  pool.reset();
  for (const auto& f : {old, file}) {
    SCOPED_TRACE(f.filename().string());
    EXPECT_EQ(count(f, "SELECT count(*) FROM refresh_tokens WHERE token_hash = 'rt2' AND revoked = 0"), 1);
    EXPECT_EQ(count(f, "SELECT count(*) FROM access_tokens WHERE token_hash = 'at2' AND revoked = 0"), 1);
    EXPECT_EQ(count(f, "SELECT count(*) FROM refresh_tokens WHERE token_hash = 'rt3'"), 0);
  }

  // The restart serves the file now at the path.
  open();
  EXPECT_EQ(rotate_refresh_token(*pool, "rt2", "client-1", now_unix(), 0, 1, third).value().outcome,
            Rotation::Outcome::rotated);
}

// Writes run side by side while the file is replaced by a copy taken before
// they began: each one begun after the change fails, one that failed is in
// neither file, and one answered as saved is in the old file alone. Many
// rounds, so that the change lands inside transactions at every step.
TEST_F(GoneFile, WritesAcrossTheReplacementAreSavedOnlyWhereAnswered) {
  constexpr int kRounds = 12, kThreads = 4, kAfter = 15;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    for (const auto& path : {file, old, copy}) std::filesystem::remove(path);
    pool.reset();
    open();
    struct Write {
      std::string email;
      bool after = false, saved = false;
    };
    std::atomic<bool> changed{false};
    std::atomic<int> saved_before{0};
    std::vector<std::vector<Write>> writes(kThreads);
    // Taken before the writers start: a reader can wait for them past its busy timeout.
    snapshot();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        int after = 0;
        for (int i = 0; i < 2000 && after < kAfter; ++i) {
          Write w{fmt::format("w{}-{}@example.com", t, i), changed.load()};
          if (w.after) ++after;
          w.saved = create_account(*pool, w.email, "x", false).has_value();
          if (w.saved && !w.after) ++saved_before;
          writes[t].push_back(std::move(w));
        }
      });
    const bool busy = testing::eventually([&] { return saved_before.load() >= 8; });
    if (busy) put_copy();
    changed = true;
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(busy) << "the writers saved fewer than 8 accounts";
    pool.reset();

    SQLite::Database in_old(old.string(), SQLite::OPEN_READONLY), in_new(file.string(), SQLite::OPEN_READONLY);
    auto holds = [](SQLite::Database& db, const std::string& email) {
      SQLite::Statement st(db, "SELECT count(*) FROM accounts WHERE email = ?");
      st.bind(1, email);
      st.executeStep();
      return st.getColumn(0).getInt() == 1;
    };
    int failed = 0;
    for (const auto& list : writes)
      for (const auto& w : list) {
        SCOPED_TRACE(w.email);
        if (w.after) {
          EXPECT_FALSE(w.saved);
        }
        EXPECT_EQ(holds(in_old, w.email), w.saved);
        EXPECT_FALSE(holds(in_new, w.email));
        failed += !w.saved;
      }
    EXPECT_GE(failed, kThreads * kAfter);
  }
}

}  // namespace
}  // namespace orvane::web::db
