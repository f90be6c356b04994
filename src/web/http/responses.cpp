/*
 * Builds the redirects and Set-Cookie values for the session cookie, reads a cookie back from a
 * request's headers, and appends parameters to a link. Both redirect builders take their cookie
 * text from the two functions above them. append_query picks form_encode or urlencode by whether
 * its base parses as a URL. Nothing here keeps state, so the calls need no order.
 */
#include "web/http/responses.h"

#include <fmt/format.h>

#include "base/hex.h"
#include "base/text.h"
#include "base/url.h"
#include "web/session.h"

namespace orvane::web::oauth {
namespace {

// Rejects control bytes, CR and LF among them, so that a value cannot end its header line early.
// The unsigned loop variable matters: as a negative signed char, a byte from 0x80 up would compare
// below 0x20 and be rejected.
bool is_header_safe(std::string_view value) {
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

bool is_alnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The application/x-www-form-urlencoded byte serialiser.
std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_')
      out += static_cast<char>(c);
    else if (c == ' ')
      out += '+';
    else
      hex::append_percent_byte(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> cookie_value(const http::Headers& headers, std::string_view name) {
  auto header = headers.get("cookie");
  if (!header) return std::nullopt;
  for (unsigned char c : *header)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  // Walks the pieces between semicolons and returns the first match. Only a piece's first "="
  // splits it, so in "a=1; s=x=y" the name "s" gives "x=y"; a piece without "=" is skipped.
  std::string_view rest = *header;
  while (true) {
    auto semi = rest.find(';');
    std::string_view piece = rest.substr(0, semi);
    auto eq = piece.find('=');
    if (eq != std::string_view::npos && text::trim_blanks(piece.substr(0, eq)) == name)
      return std::string(text::trim_blanks(piece.substr(eq + 1)));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

std::string session_set_cookie(std::string_view token) {
  return fmt::format("{}={}; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age={}", kSessionCookie, token,
                     session::kSignedInLifetime);
}

std::string session_clear_cookie() {
  // A browser replaces a cookie only under the same name and path, so Path must match
  // session_set_cookie. Expires serves clients that ignore Max-Age.
  return fmt::format("{}=; Path=/; HttpOnly; Secure; SameSite=Lax; Max-Age=0; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
                     kSessionCookie);
}

http::Response redirect_with_cookie(std::string location, const std::optional<std::string>& token) {
  http::Response response;
  response.status = 302;
  response.headers.add("location", std::move(location));
  if (token) {
    auto cookie = session_set_cookie(*token);
    // A token with a control byte costs only the cookie; the redirect is still sent.
    if (is_header_safe(cookie)) response.headers.add("set-cookie", std::move(cookie));
  }
  return response;
}

http::Response redirect_clearing_cookie(std::string location) {
  http::Response response;
  response.status = 302;
  response.headers.add("location", std::move(location));
  response.headers.add("set-cookie", session_clear_cookie());
  return response;
}

std::string urlencode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      hex::append_percent_byte(out, c);
  }
  return out;
}

std::string append_query(std::string_view base, const std::vector<QueryParam>& params) {
  if (url::parse(base)) {
    // The text as given, never a normalised form: a redirect goes exactly
    // where it was registered.
    const std::string_view head = base.substr(0, base.find('#'));
    std::string out(head);
    const std::size_t mark = head.find('?');
    // True when no "&" is needed before the first pair: there is no "?" yet, or it ends the head.
    // For "/cb?x=1#f" after a host, the pair k, "a b" gives "/cb?x=1&k=a+b#f".
    bool empty_query = mark == std::string_view::npos || mark + 1 == head.size();
    if (mark == std::string_view::npos) out += '?';
    for (const auto& param : params) {
      if (!param) continue;
      if (!empty_query) out += '&';
      empty_query = false;
      out += form_encode(param->first) + "=" + form_encode(param->second);
    }
    out += base.substr(head.size());
    return out;
  }
  std::string out(base);
  char separator = base.find('?') == std::string_view::npos ? '?' : '&';
  bool first = true;
  for (const auto& param : params) {
    if (!param) continue;
    out += first ? separator : '&';
    first = false;
    out += urlencode(param->first) + "=" + urlencode(param->second);
  }
  // With no pair present the separator is still added, as "?" is above: "/p" becomes "/p?".
  if (first) out += separator;
  return out;
}

bool is_safe_local_path(std::string_view text) {
  return !text.empty() && text.front() == '/' && !text.starts_with("//") &&
         text.find("://") == std::string_view::npos;
}

}  // namespace orvane::web::oauth
