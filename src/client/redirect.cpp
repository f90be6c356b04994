#include "client/redirect.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

#include "base/text.h"
#include "base/url.h"

namespace orvane::client {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` resolved against `current` as curl resolves a Location it does
// not follow itself; the text as received when that fails.
std::string resolve_location(std::string_view current, std::string_view location) {
  const std::string current_text(current);
  const std::string location_text(location);
  UrlHandle u(curl_url());
  CurlText resolved;
  if (u && curl_url_set(u.get(), CURLUPART_URL, current_text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_set(u.get(), CURLUPART_URL, location_text.c_str(), CURLU_ALLOW_SPACE | CURLU_PATH_AS_IS) ==
          CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_URL, &resolved.text, 0) == CURLUE_OK)
    return resolved.text;
  return location_text;
}

}  // namespace

Result<Origin> read_origin(std::string_view text, HostForm form) {
  UrlHandle u(curl_url());
  if (!u) return fail("out of memory");
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, std::string(text).c_str(), 0); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  CurlText scheme, host, port;
  CURLUcode rc = curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.text, 0);
  if (rc == CURLUE_OK)
    rc = curl_url_get(u.get(), CURLUPART_HOST, &host.text, form == HostForm::punycode ? CURLU_PUNYCODE : 0);
  if (rc == CURLUE_OK) rc = curl_url_get(u.get(), CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT);
  if (rc != CURLUE_OK) return fail(curl_url_strerror(rc));
  return Origin{text::ascii_lower(scheme.text), text::ascii_lower(host.text), port.text};
}

std::optional<Origin> origin_of(std::string_view text) {
  auto origin = read_origin(text, HostForm::as_given);
  if (!origin) return std::nullopt;
  return std::move(*origin);
}

bool sends_token(const std::optional<Origin>& base, std::string_view url) {
  const auto origin = origin_of(url);
  return origin && base && *origin == *base;
}

RedirectDecision decide_redirect(const std::optional<Origin>& base, const HopReply& reply) {
  if (!is_redirect(reply.status) || !reply.location) return KeepReply{};  // an unfollowed 3xx is the caller's
  if (reply.followed >= kMaxRedirects) return RefuseRedirect{fmt::format("more than {} redirects", kMaxRedirects)};
  // curl reads the URL as a C string: a NUL would cut it and these rules
  // would have judged another URL than the one sent.
  if (reply.location->find('\0') != std::string_view::npos) return RefuseRedirect{"the URL holds a NUL character"};
  std::string next = resolve_location(reply.url, *reply.location);
  const auto next_origin = origin_of(next);
  if (!next_origin || (next_origin->scheme != "http" && next_origin->scheme != "https"))
    return RefuseRedirect{fmt::format("refusing redirect to {}", url::redact_userinfo(next))};
  const auto origin = origin_of(reply.url);
  if (origin && origin->scheme == "https" && next_origin->scheme == "http")
    return RefuseRedirect{fmt::format("refusing redirect from https to http: {}", url::redact_userinfo(next))};
  // 303 always, and 301/302 after a POST, continue as a GET without a body.
  const bool as_get =
      reply.status == 303 || ((reply.status == 301 || reply.status == 302) && reply.method == "POST");
  const bool token = sends_token(base, next);
  return FollowRedirect{std::move(next), as_get, token};
}

}  // namespace orvane::client
