/*
 * Tests the stored YouTrack connection of an account and the directory that reports which accounts
 * have one. The fixture gives the pool a manual clock, so the timestamps can be compared exactly.
 * One case follows a row through storing, verifying and storing again; the other checks presence
 * and deletion.
 */
#include "web/db/instances.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/manual_clock.h"
#include "web/db/common.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

// The stores read the pool's clock, which moves only when a test says so.
class Instances : public testing::DbTest {
 protected:
  static constexpr std::int64_t kStart = 1'700'000'000;
  // The base SetUp runs first because the clock is set on the pool it provides.
  void SetUp() override {
    DbTest::SetUp();
    pool().set_clock(clock_.reader());
  }
  testing::ManualWallClock clock_{std::chrono::system_clock::from_time_t(kStart)};
};

TEST_F(Instances, StoringKeepsCreationAndClearsVerification) {
  auto id = make_account("a@x");
  ASSERT_TRUE(upsert_youtrack_instance(pool(), id, "https://yt.example", "sealed-1", "work"));
  // The outer value is the query's result, the inner one the row, which is absent when the account
  // has no connection.
  auto row = get_youtrack_instance(pool(), id).value().value();
  EXPECT_EQ(row.created_at, kStart);
  EXPECT_EQ(row.updated_at, kStart);
  EXPECT_EQ(row.token_enc, "sealed-1");
  EXPECT_EQ(row.label, "work");
  EXPECT_FALSE(row.verified_at);

  clock_.advance(std::chrono::seconds(60));
  ASSERT_TRUE(mark_youtrack_instance_verified(pool(), id));
  EXPECT_EQ(get_youtrack_instance(pool(), id).value()->verified_at, kStart + 60);

  // An hour after the first store.
  clock_.advance(std::chrono::seconds(3540));
  // Storing again replaces URL, token and label and clears the verification, which belonged to the
  // old values. Only created_at stays: 60 and 3540 seconds have passed, so updated_at is kStart +
  // 3600.
  ASSERT_TRUE(upsert_youtrack_instance(pool(), id, "https://other.example/", "sealed-2", std::nullopt));
  auto again = get_youtrack_instance(pool(), id).value().value();
  EXPECT_EQ(again.created_at, kStart);
  EXPECT_EQ(again.updated_at, kStart + 3600);
  EXPECT_EQ(again.base_url, "https://other.example/");
  EXPECT_EQ(again.token_enc, "sealed-2");
  EXPECT_FALSE(again.label);
  EXPECT_FALSE(again.verified_at);
  EXPECT_EQ(query_int("SELECT count(*) FROM youtrack_instances"), 1);

  // No account has this id, so the foreign key rejects the row. The message names the operation;
  // SQLite's reason appears in to_string.
  auto orphan = upsert_youtrack_instance(pool(), id + 50, "https://yt", "s", std::nullopt);
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().message(), "storing youtrack instance");
  EXPECT_NE(orphan.error().to_string().find("FOREIGN KEY"), std::string::npos);
}

TEST_F(Instances, DirectoryReportsRowsWhetherVerifiedOrNot) {
  YouTrackInstances directory;
  EXPECT_EQ(directory.connected_account_ids(pool()).value(), std::set<std::int64_t>{});
  auto a = make_account("a@x"), b = make_account("b@x");
  EXPECT_FALSE(directory.is_connected(pool(), a).value());
  ASSERT_TRUE(upsert_youtrack_instance(pool(), a, "https://yt", "s", std::nullopt));
  // Neither row has been verified, yet both accounts count as connected.
  ASSERT_TRUE(upsert_youtrack_instance(pool(), b, "https://yt", "s", std::nullopt));
  EXPECT_TRUE(directory.is_connected(pool(), a).value());
  EXPECT_EQ(directory.connected_account_ids(pool()).value(), (std::set<std::int64_t>{a, b}));
  EXPECT_EQ(directory.settings_path(), "/instance");

  EXPECT_TRUE(delete_youtrack_instance(pool(), a).value());
  // Deleting a connection that is already gone is no error; the result says false.
  EXPECT_FALSE(delete_youtrack_instance(pool(), a).value());
  EXPECT_EQ(directory.connected_account_ids(pool()).value(), std::set<std::int64_t>{b});
}

}  // namespace
}  // namespace orvane::web::db
