// What the streamable-HTTP transport of /mcp and the parts it is made of
// (its sessions, its held calls) log under.
#pragma once

#include <string_view>

namespace orvane::web::http {

inline constexpr std::string_view kTransportTarget = "orvane_mcp::http";

}  // namespace orvane::web::http
