/*
 * Lets settings exist only once the base URL has parsed; the parsed form is dropped and the text
 * kept.
 */
#include "mcp/config.h"

#include <fmt/format.h>

#include "base/url.h"

namespace orvane::mcp::config {

Result<Config> Config::create(std::string base_url, Secret token) {
  auto parsed = url::parse(base_url);
  if (!parsed) {
    // The URL may carry a user name or password, so the message quotes it redacted.
    return fail(
        Error::caused_by(fmt::format("YouTrack base URL is not a valid URL: {}", url::redact_userinfo(base_url)),
                         std::move(parsed).error()));
  }
  return Config{std::move(base_url), std::move(token)};
}

}  // namespace orvane::mcp::config
