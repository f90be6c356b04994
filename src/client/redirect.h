// The rules for following a redirect, which the client does by hand so that
// every hop is judged: http and https only, never from https down to http,
// at most ten hops, and the token only on hops to the base URL's origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace orvane::client {

inline constexpr int kMaxRedirects = 10;

// Scheme, host and port as curl itself reads the URL, so the decision about
// the token is made on the same reading as the connection.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> origin_of(std::string_view url);

enum class HostForm { as_given, punycode };
// origin_of with curl's reason when it refuses the URL; with
// HostForm::punycode a Unicode host comes back in curl's ASCII form (its
// reading fails when curl cannot convert the host).
Result<Origin> read_origin(std::string_view url, HostForm form);

// Whether a request to `url` carries the token of a client whose base URL
// has the origin `base` (none: the base URL did not parse).
bool sends_token(const std::optional<Origin>& base, std::string_view url);

// A complete reply to one hop.
struct HopReply {
  std::string_view url;     // the URL just requested
  std::string_view method;  // "GET", "POST" or "DELETE"
  long status = 0;
  std::optional<std::string_view> location;  // the Location header as received
  int followed = 0;                          // redirects followed before this reply
};

// The reply is not a redirect to follow: it goes to the caller as it is.
struct KeepReply {};
struct FollowRedirect {
  std::string url;  // absolute
  bool as_get = false;  // continue as a GET without a body
  bool send_token = false;
};
struct RefuseRedirect {
  std::string reason;
};
using RedirectDecision = std::variant<KeepReply, FollowRedirect, RefuseRedirect>;

// What to do after `reply`, for a client whose base URL has the origin `base`.
// A relative Location is resolved against the URL just requested.
RedirectDecision decide_redirect(const std::optional<Origin>& base, const HopReply& reply);

}  // namespace orvane::client
