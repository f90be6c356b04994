#include "web/db/instances.h"

#include <gtest/gtest.h>

#include "web/db/common.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

class Instances : public testing::DbTest {};

TEST_F(Instances, StoringKeepsCreationAndClearsVerification) {
  auto id = make_account("a@x");
  ASSERT_TRUE(upsert_youtrack_instance(pool(), id, "https://yt.example", "sealed-1", "work"));
  auto row = get_youtrack_instance(pool(), id).value().value();
  EXPECT_EQ(row.created_at, row.updated_at);
  EXPECT_EQ(row.token_enc, "sealed-1");
  EXPECT_EQ(row.label, "work");
  EXPECT_FALSE(row.verified_at);

  ASSERT_TRUE(mark_youtrack_instance_verified(pool(), id));
  EXPECT_TRUE(get_youtrack_instance(pool(), id).value()->verified_at);

  // As if the first store was an hour ago.
  exec("UPDATE youtrack_instances SET created_at = created_at - 3600, updated_at = updated_at - 3600");
  ASSERT_TRUE(upsert_youtrack_instance(pool(), id, "https://other.example/", "sealed-2", std::nullopt));
  auto again = get_youtrack_instance(pool(), id).value().value();
  EXPECT_EQ(again.created_at, row.created_at - 3600);
  EXPECT_EQ(again.updated_at, row.updated_at);
  EXPECT_EQ(again.base_url, "https://other.example/");
  EXPECT_EQ(again.token_enc, "sealed-2");
  EXPECT_FALSE(again.label);
  EXPECT_FALSE(again.verified_at);
  EXPECT_EQ(query_int("SELECT count(*) FROM youtrack_instances"), 1);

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
  ASSERT_TRUE(upsert_youtrack_instance(pool(), b, "https://yt", "s", std::nullopt));
  EXPECT_TRUE(directory.is_connected(pool(), a).value());
  EXPECT_EQ(directory.connected_account_ids(pool()).value(), (std::set<std::int64_t>{a, b}));
  EXPECT_EQ(directory.settings_path(), "/instance");

  EXPECT_TRUE(delete_youtrack_instance(pool(), a).value());
  EXPECT_FALSE(delete_youtrack_instance(pool(), a).value());
  EXPECT_EQ(directory.connected_account_ids(pool()).value(), std::set<std::int64_t>{b});
}

}  // namespace
}  // namespace orvane::web::db
