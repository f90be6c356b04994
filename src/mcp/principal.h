// The authenticated caller of a hosted tool call: the hosting side fills it
// in from its bearer check; client resolution reads the account id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::mcp {

struct Principal {
  std::int64_t account_id = 0;
  std::string client_id;
  std::optional<std::string> scope;
};

}  // namespace orvane::mcp
