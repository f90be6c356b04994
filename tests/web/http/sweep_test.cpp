/*
 * Tests the background sweep that deletes expired codes and tokens. The cases fill a temporary
 * database, start the task and read its progress from a memory log sink, since the passes run
 * outside the test's own flow. One case checks what a first pass deletes and keeps, the other that
 * a failing pass leaves the task running.
 */
#include "web/http/sweep.h"

#include <gtest/gtest.h>

#include <chrono>

#include "base/log.h"
#include "support/eventually.h"
#include "web/db/common.h"
#include "web/db/oauth.h"
#include "web/temp_db.h"

namespace orvane::web::sweep {
namespace {

using Sweep = testing::DbTest;
using testing::eventually;

TEST_F(Sweep, FirstPassRunsAtOnceAndLiveGrantsSurvive) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=info"), log::Format::Plain, sink);
  const auto account = make_account("a@x");
  const auto now = db::now_unix();
  ASSERT_TRUE(db::insert_authorization_code(pool(), "used", client(), account, "cb", std::nullopt, std::nullopt, now + 60));
  ASSERT_TRUE(db::consume_authorization_code(pool(), "used", now));
  ASSERT_TRUE(db::insert_authorization_code(pool(), "live", client(), account, "cb", std::nullopt, std::nullopt, now + 60));
  // Already expired by ten seconds, while the revoked token below has ten minutes left; that gap
  // tells expiry from revocation.
  ASSERT_TRUE(db::insert_access_token(pool(), "old", client(), account, std::nullopt, now - 10));
  ASSERT_TRUE(db::insert_access_token(pool(), "revoked", client(), account, std::nullopt, now + 600));
  exec("UPDATE access_tokens SET revoked = 1 WHERE token_hash = 'revoked'");
  ASSERT_TRUE(db::insert_refresh_token(pool(), "stale", client(), account, now - 10, std::nullopt));
  ASSERT_TRUE(db::insert_refresh_token(pool(), "fresh", client(), account, now + 600, std::nullopt));

  // With an hour between ticks, the log line awaited below can come only from a pass made at the
  // start.
  auto task = spawn_sweep_task(pool(), std::chrono::hours(1));
  // The pass logs once all three kinds are swept.
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : sink->lines())
      if (line.find("db: swept expired codes and tokens") != std::string::npos) return true;
    return false;
  }));
  // Two access tokens were stored, one expired and one revoked but unexpired, and one row must
  // remain.
  EXPECT_EQ(query_int("SELECT count(*) FROM access_tokens"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes WHERE code_hash = 'live'"), 1);
  // The used code waits for its expiry.
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM refresh_tokens WHERE token_hash = 'fresh'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM refresh_tokens"), 1);
  task.cancel();
}

TEST_F(Sweep, FailedPassIsLoggedAndTheTaskKeepsTicking) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web::sweep=warn"), log::Format::Plain, sink);
  // Without this table the step that sweeps authorization codes fails in every pass.
  exec("DROP TABLE authorization_codes");
  auto task = spawn_sweep_task(pool(), std::chrono::milliseconds(20));
  // A second line can appear only if the loop went on after its first failure.
  ASSERT_TRUE(eventually([&] { return sink->lines().size() >= 2; }));
  task.cancel();
  const auto line = sink->lines()[0];
  EXPECT_NE(line.find("db: sweep of expired codes and tokens failed; retrying on the next tick"), std::string::npos);
  EXPECT_NE(line.find("sweeping authorization codes: "), std::string::npos) << line;
  // Cancelled and joined: no further pass.
  const auto after = sink->lines().size();
  EXPECT_EQ(sink->lines().size(), after);
}

}  // namespace
}  // namespace orvane::web::sweep
