// Standard-input serving: one MCP session on the process's standard input
// and output, until the client closes the stream, a failure or Ctrl-C (or
// SIGTERM). Pulls in Asio's awaitable: include only in the .cpp files that
// await it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "mcp/config.h"
#include "mcp/server.h"
#include "mcp/session.h"

namespace orvane::mcp {

inline constexpr std::string_view kStdioTarget = "orvane_mcp";

// The longest input line, as large as the hosted service's request bodies.
inline constexpr std::size_t kMaxLineBytes = 4'194'304;

struct StdioOptions {
  int in_fd = 0;
  int out_fd = 1;
  // The router of every call; the program's own tools unless set.
  OrvaneMcpServer::RouterFactory routes = &OrvaneMcpServer::tool_router;
  // Tool calls running at once; at this many, further calls wait their turn.
  std::size_t max_calls_in_flight = 256;
  // Tool calls waiting for their turn; at this many too, no more input is
  // read until a call ends.
  std::size_t max_calls_waiting = 256;
  // A longer input line is refused (-32600) and skipped as it arrives.
  std::size_t max_line_bytes = kMaxLineBytes;
  // How long the calls still running may take to answer after Ctrl-C (or
  // SIGTERM), and after the end of the input, before they are cut; a stop
  // signal during either cuts them at once.
  std::chrono::milliseconds signal_grace = std::chrono::seconds(1);
  std::chrono::milliseconds end_grace = std::chrono::seconds(10);
  // How long the answers to the calls then cut (that the server stopped)
  // may take to be written, for a client that reads slowly or not at all.
  std::chrono::milliseconds cut_grace = std::chrono::milliseconds(500);
};

// Serves one session. Succeeds when the client closes the stream after the
// handshake or on Ctrl-C (or SIGTERM) after it; otherwise the handshake's
// failure (input ending before initialize logs a hint first) or the failure
// to start. Every tool call runs through run_tool_work, up to
// `max_calls_in_flight` at once; the others wait in turn, while the requests
// that need no YouTrack are still answered at once. A call the client
// cancels, running or waiting, stops unanswered.
// Calls still running or waiting when serving ends are answered within the
// grace, then cut (at once on a stop signal during the grace: from the
// initialize answer on, Ctrl-C and SIGTERM never end the process): their transfers
// abandoned, each (but those the client cancelled) answered with an error
// saying that the server stopped before the call ended, while the output
// takes it.
boost::asio::awaitable<Status> serve_stdio(config::Config config, StdioOptions options = {});

// True exactly for input that ended while waiting for the initialize request.
bool is_initialize_eof(const ServiceError& failure);

}  // namespace orvane::mcp
