// Argument record of the server version tool.
#pragma once

#include <optional>
#include <string>

namespace orvane::mcp::tools::server {

// get_server_version.
struct ServerVersionArgs {
  std::optional<bool> dry_run;
  bool operator==(const ServerVersionArgs&) const = default;
};

std::string log_summary(const ServerVersionArgs& args);

}  // namespace orvane::mcp::tools::server
