// The standard-input server's settings as the launcher hands them over: one
// base URL, one token.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::mcp::config {

// Standard-input settings. Both texts are kept exactly as resolved; the
// client drops trailing "/" from the base URL itself.
struct Config {
  std::string base_url;
  Secret token;
  // Each YouTrack request's limit in place of the client's own (10 s).
  std::optional<std::chrono::milliseconds> request_timeout = std::nullopt;
  // The process's --dry-run: every write tool answers as under `dry_run: true`.
  bool dry_run = false;

  // Fails with "YouTrack base URL is not a valid URL: {}" over the URL
  // parser's own description when `base_url` is not an absolute URL.
  static Result<Config> create(std::string base_url, Secret token);
};

}  // namespace orvane::mcp::config
