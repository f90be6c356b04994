/*
 * Writes and lists key/value rows of the settings table through the shared sql helpers. A write
 * waits for the pool's write turn, while a listing takes an ordinary connection. Failures return
 * early under the given context, so the log lines stand for completed operations.
 */
#include "web/db/settings.h"

#include "base/log.h"
#include "web/db/common.h"
#include "web/db/sql.h"

namespace orvane::web::db {
namespace {

// Setting an existing key updates its row in place: excluded.value is the value the refused insert
// carried.
constexpr const char* kSet =
    "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kList = "SELECT key, value FROM settings ORDER BY key";

}  // namespace

Status set_setting(const Pool& pool, std::string_view key, std::string_view value) {
  ORVANE_TRY(sql::write(pool, "setting setting", [&](SQLite::Database& db) {
    SQLite::Statement st(db, kSet);
    sql::bind(st, key, value);
    st.exec();
  }));
  // Only the key is logged, which keeps setting values out of the log.
  log::info(kLogTarget, "db: set setting", {{"key", key}});
  return {};
}

Result<std::vector<Setting>> list_settings(const Pool& pool) {
  ORVANE_TRY_ASSIGN(auto settings, sql::run(pool, "listing settings", [&](SQLite::Database& db) {
                      SQLite::Statement st(db, kList);
                      std::vector<Setting> out;
                      while (st.executeStep()) out.push_back({sql::get_text(st, "key"), sql::get_text(st, "value")});
                      return out;
                    }));
  log::debug(kLogTarget, "db: listed settings", {{"count", static_cast<std::uint64_t>(settings.size())}});
  return settings;
}

}  // namespace orvane::web::db
