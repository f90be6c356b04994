// The one judge of a base URL that a client will send requests under.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/url.h"

namespace orvane::client {

// `text` as url::parse_http_base reads it, without a query or fragment, taken
// only when curl's own parser reads the same scheme and host from it (a
// Unicode host compared in the ASCII form curl would look up), so that every
// rule judging the parsed host judges the one connected to; otherwise the reason.
Result<url::Url> read_base_url(std::string_view text);

// read_base_url's refusal as the user meets it: "invalid base URL {url}:
// {reason}", the URL's user information redacted.
Status check_base_url(std::string_view text);

}  // namespace orvane::client
