#include "web/db/oauth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/manual_clock.h"
#include "web/db/common.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

using Grants = testing::DbTest;

TEST_F(Grants, ClientsStoreAbsentFieldsAsNull) {
  ASSERT_TRUE(insert_oauth_client(pool(), "c1", std::nullopt, R"(["http://127.0.0.1/cb"])", std::nullopt, std::nullopt));
  ASSERT_TRUE(insert_oauth_client(pool(), "c2", "hash", "[]", "Editor", R"({"k":1})"));
  EXPECT_EQ(query_int("SELECT count(*) FROM oauth_clients WHERE client_id = 'c1' AND client_secret_hash IS NULL AND "
                      "client_name IS NULL AND metadata IS NULL"),
            1);
  auto c1 = get_oauth_client(pool(), "c1").value().value();
  EXPECT_EQ(c1.redirect_uris, R"(["http://127.0.0.1/cb"])");
  EXPECT_FALSE(c1.client_name || c1.client_secret_hash || c1.metadata);
  EXPECT_NEAR(static_cast<double>(c1.created_at), static_cast<double>(now_unix()), 2.0);
  auto c2 = get_oauth_client(pool(), "c2").value().value();
  EXPECT_EQ(c2.client_name, "Editor");
  EXPECT_EQ(c2.metadata, R"({"k":1})");
  EXPECT_FALSE(get_oauth_client(pool(), "nope").value());
  EXPECT_EQ(insert_oauth_client(pool(), "c1", std::nullopt, "[]", std::nullopt, std::nullopt).error().message(),
            "inserting oauth client");
}

TEST_F(Grants, CodesAreConsumedOnceWhileUnexpired) {
  auto account = make_account("a@x");
  const std::int64_t now = 1'000'000;
  ASSERT_TRUE(insert_authorization_code(pool(), "live", client(), account, "http://127.0.0.1/cb", "challenge", "mcp",
                                        now + 600));
  ASSERT_TRUE(insert_authorization_code(pool(), "old", client(), account, "http://127.0.0.1/cb", std::nullopt,
                                        std::nullopt, now - 1));
  EXPECT_TRUE(consume_authorization_code(pool(), "live", now + 600).value());  // the expiry second still counts
  EXPECT_FALSE(consume_authorization_code(pool(), "live", now).value());
  EXPECT_FALSE(consume_authorization_code(pool(), "old", now).value());
  EXPECT_FALSE(consume_authorization_code(pool(), "unknown", now).value());

  // Reading returns used and expired rows unchanged.
  auto live = get_authorization_code(pool(), "live").value().value();
  EXPECT_TRUE(live.used);
  EXPECT_EQ(live.code_challenge, "challenge");
  EXPECT_EQ(live.scope, "mcp");
  EXPECT_EQ(live.account_id, account);
  auto old = get_authorization_code(pool(), "old").value().value();
  EXPECT_FALSE(old.used);
  EXPECT_FALSE(old.code_challenge || old.scope);
  EXPECT_FALSE(get_authorization_code(pool(), "unknown").value());
}

TEST_F(Grants, OfManyConcurrentExchangesOfOneCodeExactlyOneWins) {
  auto account = make_account("a@x");
  ASSERT_TRUE(insert_authorization_code(pool(), "race", client(), account, "http://127.0.0.1/cb", std::nullopt,
                                        std::nullopt, now_unix() + 600));
  std::atomic<int> won{0}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto consumed = consume_authorization_code(pool(), "race", now_unix());
      if (!consumed)
        ++failed;
      else if (*consumed)
        ++won;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(won.load(), 1);
  EXPECT_EQ(failed.load(), 0);
}

TEST_F(Grants, TokensAreValidThroughTheirExpirySecondUntilRevoked) {
  auto account = make_account("a@x");
  const std::int64_t expiry = 2'000'000;
  ASSERT_TRUE(insert_access_token(pool(), "at", client(), account, "mcp", expiry));
  ASSERT_TRUE(insert_refresh_token(pool(), "rt", client(), account, expiry, std::nullopt));
  ASSERT_TRUE(insert_refresh_token(pool(), "rt2", client(), account, expiry, "rt"));

  auto at = get_valid_access_token(pool(), "at", expiry).value();
  ASSERT_TRUE(at);
  EXPECT_EQ(at->scope, "mcp");
  EXPECT_FALSE(at->revoked);
  EXPECT_FALSE(get_valid_access_token(pool(), "at", expiry + 1).value());
  EXPECT_FALSE(get_valid_access_token(pool(), "unknown", 0).value());

  EXPECT_EQ(get_valid_refresh_token(pool(), "rt2", expiry).value()->rotated_from, "rt");
  EXPECT_FALSE(get_valid_refresh_token(pool(), "rt", expiry).value()->rotated_from);
  ASSERT_TRUE(revoke_refresh_token(pool(), "rt"));
  EXPECT_FALSE(get_valid_refresh_token(pool(), "rt", expiry).value());
  EXPECT_TRUE(revoke_refresh_token(pool(), "unknown"));

  EXPECT_EQ(insert_access_token(pool(), "at", client(), account, std::nullopt, expiry).error().message(),
            "inserting access token");
  EXPECT_EQ(insert_access_token(pool(), "x", "no-such-client", account, std::nullopt, expiry).error().message(),
            "inserting access token");
  EXPECT_EQ(insert_refresh_token(pool(), "y", client(), account + 99, expiry, std::nullopt).error().message(),
            "inserting refresh token");
}

TEST_F(Grants, SweepRemovesUsedAndExpiredRowsOnly) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=debug"), log::Format::Plain, sink);
  EXPECT_EQ(sweep_expired(pool()).value(), 0u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("DEBUG"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("db: sweep found nothing to remove"), std::string::npos);

  auto account = make_account("a@x");
  auto now = now_unix();
  auto c = client();
  ASSERT_TRUE(insert_authorization_code(pool(), "used", c, account, "u", std::nullopt, std::nullopt, now + 600));
  ASSERT_TRUE(consume_authorization_code(pool(), "used", now));
  ASSERT_TRUE(insert_authorization_code(pool(), "spent", c, account, "u", std::nullopt, std::nullopt, now - 10));
  exec("UPDATE authorization_codes SET used = 1 WHERE code_hash = 'spent'");
  ASSERT_TRUE(insert_authorization_code(pool(), "fresh", c, account, "u", std::nullopt, std::nullopt, now + 600));
  ASSERT_TRUE(insert_access_token(pool(), "expired", c, account, std::nullopt, now - 10));
  ASSERT_TRUE(insert_access_token(pool(), "live", c, account, std::nullopt, now + 600));
  ASSERT_TRUE(insert_refresh_token(pool(), "expired", c, account, now - 10, std::nullopt));
  ASSERT_TRUE(insert_refresh_token(pool(), "revoked", c, account, now + 600, std::nullopt));
  ASSERT_TRUE(revoke_refresh_token(pool(), "revoked"));

  sink->clear();
  EXPECT_EQ(sweep_expired(pool()).value(), 3u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("db: swept expired codes and tokens"), std::string::npos);
  EXPECT_NE(sink->lines()[0].find("removed=3"), std::string::npos) << sink->lines()[0];
  // A used code stays until its expiry, so that presenting it again is recognised.
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes WHERE code_hash IN ('used', 'fresh')"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM authorization_codes"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM access_tokens"), 1);
  // Revoked but unexpired stays (unusable) until its expiry has passed.
  EXPECT_EQ(query_int("SELECT count(*) FROM refresh_tokens WHERE token_hash = 'revoked'"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM oauth_clients"), 1);
}

TEST_F(Grants, SweepRemovesAClientNeverIssuedACodeADayAfterItRegistered) {
  testing::ManualWallClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  pool().set_clock(clock.reader());
  const auto account = make_account("a@x");
  for (const char* id : {"idle", "used"})
    ASSERT_TRUE(insert_oauth_client(pool(), id, std::nullopt, "[]", std::nullopt, std::nullopt));
  EXPECT_FALSE(get_oauth_client(pool(), "used").value()->code_issued);
  ASSERT_TRUE(insert_authorization_code(pool(), "code", "used", account, "u", std::nullopt, std::nullopt,
                                        now_unix(pool()) + 600));
  EXPECT_TRUE(get_oauth_client(pool(), "used").value()->code_issued);

  // The code itself is long swept; the client it was issued to stays.
  clock.advance(std::chrono::seconds(kUnusedClientLifetime - 1));
  EXPECT_EQ(sweep_expired(pool()).value(), 1u);
  EXPECT_TRUE(get_oauth_client(pool(), "idle").value());
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(sweep_expired(pool()).value(), 1u);
  EXPECT_FALSE(get_oauth_client(pool(), "idle").value());
  EXPECT_TRUE(get_oauth_client(pool(), "used").value());
}

}  // namespace
}  // namespace orvane::web::db
