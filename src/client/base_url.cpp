#include "client/base_url.h"

#include <fmt/format.h>

#include <string>

#include "client/client.h"
#include "client/redirect.h"

namespace orvane::client {

Result<url::Url> read_base_url(std::string_view text) {
  // curl reads the URL as a C string: a NUL would cut it short.
  if (text.find('\0') != std::string_view::npos) return fail("the URL holds a NUL character");
  ORVANE_TRY_ASSIGN(url::Url ours, url::parse_http_base(text));
  ORVANE_TRY(init_http());
  auto theirs = read_origin(text, HostForm::punycode);
  if (!theirs) return fail(fmt::format("the HTTP client refuses it: {}", theirs.error().to_string()));
  if (theirs->scheme != ours.scheme)
    return fail(fmt::format("the HTTP client reads the scheme as {}, not {}", theirs->scheme, ours.scheme));
  if (theirs->host != ours.host)
    return fail(fmt::format("the HTTP client reads the host as {}, not {}", theirs->host, ours.host));
  if (const std::string port = std::to_string(*ours.port_or_default()); theirs->port != port)
    return fail(fmt::format("the HTTP client reads the port as {}, not {}", theirs->port, port));
  return ours;
}

Status check_base_url(std::string_view text) {
  if (auto read = read_base_url(text); !read)
    return fail(fmt::format("invalid base URL {}: {}", url::redact_userinfo(text), read.error().to_string()));
  return {};
}

}  // namespace orvane::client
