// The /mcp endpoint: the bearer check, then the streamable-HTTP transport's
// Host and Origin checks and its methods, then the transport itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/principal.h"
#include "web/http/router.h"

namespace orvane::web::http {

// What the endpoint hands the transport: the HTTP request and its caller.
// The transport takes the body: it frees it once the message is read.
struct McpRequest {
  Request& http;
  // The bearer check's caller; unset only where no check runs before the transport.
  std::optional<mcp::Principal> caller;
};

using McpHandler = std::function<Response(McpRequest&&)>;

struct McpGuardSettings {
  // Host entries; one without a port accepts any port.
  std::vector<std::string> allowed_hosts;
  // Origins (scheme, host, port) that may call; a request without Origin passes.
  std::vector<std::string> allowed_origins;
};

// "localhost", "127.0.0.1", "::1" and the public base URL's authority; the
// public base URL as the one origin.
McpGuardSettings mcp_guard_settings(const HttpConfig& config);

// The refusal of a request whose Host or Origin is not allowed, or nothing.
std::optional<Response> check_host_and_origin(const McpGuardSettings& settings, const Request& request);

// A router mounting `transport` at /mcp behind the bearer check, run on the
// head before the body is read, and the Host/Origin checks. `transport` sees
// only GET, POST and DELETE, with the caller the check found. The check
// looks the token up on the worker pool; without a token it refuses on the
// I/O thread. A request that passed runs on the tool lane (it may make a
// tool call).
Router mcp_router(SharedState state, McpHandler transport);

}  // namespace orvane::web::http
