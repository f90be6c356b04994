#include "client/base_url.h"

#include <fmt/format.h>

#include <string>

#include "client/http_setup.h"
#include "client/redirect.h"

namespace orvane::client {

Result<url::Url> read_base_url(std::string_view text) {
  // curl reads the URL as a C string: a NUL would cut it short.
  if (text.find('\0') != std::string_view::npos) return fail("the URL holds a NUL character");
  ORVANE_TRY_ASSIGN(url::Url ours, url::parse_http_base(text));
  // A path is appended to the base URL for every request: after a query it
  // would land in the query, after a fragment it would never be sent.
  if (ours.query) return fail("a base URL cannot hold a query (the part from \"?\")");
  if (ours.fragment) return fail("a base URL cannot hold a fragment (the part from \"#\")");
  ORVANE_TRY(init_http());
  auto theirs = read_origin(text, HostForm::punycode);
  if (!theirs) return fail(fmt::format("the HTTP client refuses it: {}", theirs.error().to_string()));
  if (theirs->scheme != ours.scheme)
    return fail(fmt::format("the HTTP client reads the scheme as {}, not {}", theirs->scheme, ours.scheme));
  if (theirs->host != ours.host)
    return fail(fmt::format("the HTTP client reads the host as {}, not {}", theirs->host, ours.host));
  // No port is compared: with the authority split alike (parse_http_base) and
  // the host read alike, both read the port's ASCII digits as one number up
  // to 65535, leading zeros and all, and an empty one as the default.
  return ours;
}

Status check_base_url(std::string_view text) {
  if (auto read = read_base_url(text); !read)
    return fail(fmt::format("invalid base URL {}: {}", url::redact_userinfo(text), read.error().to_string()));
  return {};
}

}  // namespace orvane::client
