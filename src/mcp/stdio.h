// Standard-input serving: one MCP session on the process's standard input
// and output, until the client closes the stream, a failure or Ctrl-C (or
// SIGTERM); and the one wait for those signals that both server modes use. Pulls in Asio's
// awaitable: include only in the .cpp files that await these.
#pragma once

#include <cstddef>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "mcp/config.h"
#include "mcp/server.h"
#include "mcp/session.h"

namespace orvane::mcp {

inline constexpr std::string_view kStdioTarget = "orvane_mcp";

struct StdioOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The router of every call; the program's own tools unless set.
  OrvaneMcpServer::RouterFactory routes = &OrvaneMcpServer::tool_router;
};

// Serves one session. Succeeds when the client closes the stream after the
// handshake or on Ctrl-C (or SIGTERM) after it; otherwise the handshake's
// failure (input ending before initialize logs a hint first) or the failure
// to start. Every request runs through run_tool_work, as many at once as the
// client sends; calls still running when serving ends are finished first and
// their answers are still written.
boost::asio::awaitable<Status> serve_stdio(config::Config config, StdioOptions options = {});

// True exactly for input that ended while waiting for the initialize request.
bool is_initialize_eof(const ServiceError& failure);

// Completes on the next Ctrl-C or SIGTERM. The listener is installed when first awaited
// and removed when the wait ends; a listener that cannot be installed counts
// as completed at once.
boost::asio::awaitable<void> shutdown_signal();

}  // namespace orvane::mcp
