// How the account and administration pages learn whether an account has an
// upstream connection and where it is configured. The product implements it
// (db::YouTrackInstances); implementations are shared between threads.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::web {

namespace db {
class Pool;
}

class UpstreamDirectory {
 public:
  virtual ~UpstreamDirectory() = default;

  virtual Result<bool> is_connected(const db::Pool& pool, std::int64_t account_id) const = 0;
  virtual Result<std::set<std::int64_t>> connected_account_ids(const db::Pool& pool) const = 0;
  // The path of the page where an account configures its connection.
  virtual std::string settings_path() const = 0;
  // The sentence for an account without a connection that calls a tool;
  // `settings_url` is the absolute URL of settings_path().
  virtual std::string not_configured_message(std::string_view settings_url) const = 0;
};

}  // namespace orvane::web
