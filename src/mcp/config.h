// The settings of the two MCP server modes as the launcher hands them over:
// the standard-input settings (one base URL, one token) and the option
// values of `mcp serve`, which the hosted service completes itself.
#pragma once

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

  // Fails with "YouTrack base URL is not a valid URL: {}" over the URL
  // parser's own description when `base_url` is not an absolute URL.
  static Result<Config> create(std::string base_url, Secret token);
};

// The `mcp serve` options, each absent when not given (an empty value stays
// an empty text).
struct HttpOverrides {
  std::optional<std::string> bind_addr;
  std::optional<std::string> public_base_url;
  std::optional<std::string> database_url;
};

}  // namespace orvane::mcp::config
