// Free-form server settings (key and value texts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/pool.h"

namespace orvane::web::db {

struct Setting {
  std::string key;
  std::string value;
  bool operator==(const Setting&) const = default;
};

// Inserts the key or replaces its value; both stored as given.
Status set_setting(const Pool& pool, std::string_view key, std::string_view value);
// All settings, keys in byte order.
Result<std::vector<Setting>> list_settings(const Pool& pool);

}  // namespace orvane::web::db
