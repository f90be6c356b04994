#include "web/temp_db.h"

#include <SQLiteCpp/Database.h>

#include <cstdlib>

#include "web/db/accounts.h"
#include "web/db/history_guard.h"
#include "web/db/oauth.h"

namespace orvane::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-web-db-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void DbTest::SetUp() {
  url_ = "sqlite://" + (dir_.path() / "state.db").string();
  auto opened = web::db::open_pool(url_);
  ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
  pool_.emplace(std::move(*opened));
}

void DbTest::exec(const std::string& sql) {
  auto lease = pool().acquire();
  ASSERT_TRUE(lease.has_value());
  lease->db().exec(sql);
}

std::int64_t DbTest::query_int(const std::string& sql) {
  auto lease = pool().acquire();
  EXPECT_TRUE(lease.has_value());
  return lease->db().execAndGet(sql).getInt64();
}

std::int64_t DbTest::make_account(const std::string& email) {
  auto account = web::db::create_account(pool(), email, "$argon2id$placeholder", false);
  EXPECT_TRUE(account.has_value()) << account.error().to_string();
  return account ? account->id : -1;
}

std::string DbTest::client() {
  auto existing = web::db::get_oauth_client(pool(), "client-1");
  if (existing && !*existing) {
    auto inserted = web::db::insert_oauth_client(pool(), "client-1", std::nullopt, "[\"http://127.0.0.1/cb\"]",
                                                 std::nullopt, std::nullopt);
    EXPECT_TRUE(inserted.has_value());
  }
  return "client-1";
}

}  // namespace orvane::testing
