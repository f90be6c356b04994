// Each account's binding to one YouTrack instance (base URL and sealed
// permanent token), and the directory the pages ask about bindings.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"
#include "web/upstream.h"

namespace orvane::web::db {

// Migration 1000, "youtrack instance": the table youtrack_instances.
std::vector<Migration> instance_migrations();

struct YouTrackInstance {
  std::int64_t account_id = 0;
  std::string base_url;
  std::string token_enc;  // the permanent token sealed by Crypto::encrypt
  std::optional<std::string> label;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> verified_at;  // last successful test; cleared by every store
};

Result<std::optional<YouTrackInstance>> get_youtrack_instance(const Pool& pool, std::int64_t account_id);
// Inserts or replaces the account's binding; keeps created_at, sets
// updated_at, clears verified_at.
Status upsert_youtrack_instance(const Pool& pool, std::int64_t account_id, std::string_view base_url,
                                std::string_view token_enc, const std::optional<std::string>& label);
// True when a row was removed.
Result<bool> delete_youtrack_instance(const Pool& pool, std::int64_t account_id);
Status mark_youtrack_instance_verified(const Pool& pool, std::int64_t account_id);

// "Connected" means only that a row exists, verified or not.
class YouTrackInstances final : public UpstreamDirectory {
 public:
  Result<bool> is_connected(const Pool& pool, std::int64_t account_id) const override;
  Result<std::set<std::int64_t>> connected_account_ids(const Pool& pool) const override;
  std::string settings_path() const override;  // "/instance"
  std::string not_configured_message(std::string_view settings_url) const override;
  // The sentence for an account whose stored token no longer opens (the
  // master key changed) when it calls a tool.
  std::string unreadable_token_message(std::string_view settings_url) const;
};

}  // namespace orvane::web::db
