// Redirects, the one session cookie and the small URL helpers that the pages
// and OAuth endpoints share. None of these fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/http/message.h"

namespace orvane::web::oauth {

inline constexpr std::string_view kSessionCookie = "orvane_web_session";

// The value of cookie `name` in the first Cookie header, trimmed; nothing when
// the header is missing, holds a byte other than tab or visible ASCII, or has
// no piece of that name.
std::optional<std::string> cookie_value(const http::Headers& headers, std::string_view name);

// "orvane_web_session={token}; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=1209600":
// the browser keeps it as long as a signed-in session counts.
std::string session_set_cookie(std::string_view token);

// The Set-Cookie value that expires the session cookie.
std::string session_clear_cookie();

// 302 to `location`, setting the session cookie when a token is given.
http::Response redirect_with_cookie(std::string location, const std::optional<std::string>& token);
// 302 to `location`, expiring the session cookie.
http::Response redirect_clearing_cookie(std::string location);

// Percent-encodes every byte except A-Z a-z 0-9 "-._~".
std::string urlencode(std::string_view text);

using QueryParam = std::optional<std::pair<std::string, std::string>>;

// `base` with the present pairs appended as query parameters: form-urlencoded
// into the text as given (before a fragment) when `base` is an absolute URL,
// percent-encoded after "?" or "&" otherwise.
std::string append_query(std::string_view base, const std::vector<QueryParam>& params);

// A non-empty text starting with one "/" (not "//") and holding no "://".
bool is_safe_local_path(std::string_view text);

}  // namespace orvane::web::oauth
