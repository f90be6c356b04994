#include "web/db/pool.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <optional>
#include <vector>

#include "support/eventually.h"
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

}  // namespace
}  // namespace orvane::web::db
