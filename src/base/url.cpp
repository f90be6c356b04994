/*
 * Splits URL text into a `Url`, writing the hosts of special schemes in one canonical form so that
 * rules on hosts compare like with like. `parse` works left to right on a cleaned copy: scheme,
 * opening slashes, authority, then path, query and fragment, with the scheme deciding how lenient
 * slashes and hosts are. `parse_http_base` adds checks on the original text, while
 * `is_absolute_uri_with_host` and `redact_userinfo` read the text on their own without building a
 * `Url`. Parsing failures travel as Result or Status values.
 */
#include "base/url.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <idn2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/hex.h"
#include "base/text.h"

namespace orvane::url {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` holds only RFC 3986's unreserved characters, sub-delims,
// well-formed percent escapes and the characters of `extra`.
bool uri_characters(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // An escape needs two characters after the "%": in "a%4" `i` is 1 and i + 2 equals the size,
      // so it is refused.
      if (i + 2 >= text.size() || hex::digit_value(text[i + 1]) < 0 || hex::digit_value(text[i + 2]) < 0) return false;
      i += 2;
    } else if (!is_alpha(c) && !is_digit(c) && std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) ==
                                                      std::string_view::npos &&
               extra.find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// One IPv4 part in WHATWG's forms: decimal, "0x" hex or leading-zero octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  // The prefix picks the base: "0x7f" gives 127, "010" gives 8, and a lone "0" stays decimal.
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    int d = hex::digit_value(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    // Stopping here keeps `v` far below the 64-bit limit however many digits follow.
    if (v > 0xFFFFFFFFull * 256) return std::nullopt;
  }
  return v;
}

// Judges by the last label alone, ignoring one trailing dot. A label of digits counts even when it
// is no valid number, so "example.09" goes on to parse_ipv4 and is refused there rather than
// passing as a domain.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  // With fewer than four parts the last one fills the remaining bytes: "127.1" has two, so the
  // limit is 1 << 24, and 1 + (127 << 24) is written as 127.0.0.1.
  std::uint64_t last_limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return fail("invalid IPv4 address");
  std::uint64_t v = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return fmt::format("{}.{}.{}.{}", (v >> 24) & 255, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

// Both callers rule out a NUL byte first, as inet_pton stops at one. The address is written back
// from its bytes, so "0:0:0:0:0:0:0:1" and "::1" both become "[::1]".
Result<std::string> parse_ipv6(std::string_view inside) {
  std::string text(inside);
  in6_addr addr;
  if (inet_pton(AF_INET6, text.c_str(), &addr) != 1) return fail("invalid IPv6 address");
  char buf[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &addr, buf, sizeof buf);
  return "[" + std::string(buf) + "]";
}

// Applied to the host after decoding, so an escaped delimiter is caught: "a%2Fb" becomes "a/b" and
// is refused. A "%" that survives decoding, as from "%25", is refused as well.
bool forbidden_domain_char(unsigned char c) {
  if (is_blank_or_control(c)) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

Status parse_host(std::string_view input, bool special, Url& url) {
  // The host goes on as a C string (libidn2, inet_pton, curl); a NUL would cut it short.
  if (input.find('\0') != std::string_view::npos) return fail("invalid domain character");
  // Tested before the scheme's kind, so a bracketed host must be a valid IPv6 address whatever the
  // scheme. A lone "[" fails the closing test, so the size is at least 2 when 2 is subtracted.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return fail("invalid IPv6 address");
    ORVANE_TRY_ASSIGN(url.host, parse_ipv6(input.substr(1, input.size() - 2)));
    url.host_kind = HostKind::Ipv6;
    return {};
  }
  if (!special) {
    url.host = std::string(input);
    url.host_kind = input.empty() ? HostKind::None : HostKind::Opaque;
    return {};
  }
  if (input.empty()) return fail("empty host");
  std::string decoded = percent_decode(input);
  // Checked again because "%00" becomes a NUL only by decoding.
  if (decoded.find('\0') != std::string::npos) return fail("invalid domain character");
  char* ascii = nullptr;
  int rc = idn2_to_ascii_8z(decoded.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    // Plain ASCII labels that IDNA's stricter rules refuse (such as "a_b") stay usable.
    bool ascii_only = true;
    for (unsigned char c : decoded) ascii_only = ascii_only && c < 0x80;
    if (!ascii_only) return fail(fmt::format("invalid domain: {}", idn2_strerror(rc)));
    url.host = text::ascii_lower(decoded);
  } else {
    url.host = ascii;
    std::free(ascii);
    url.host = text::ascii_lower(url.host);
  }
  for (unsigned char c : url.host)
    if (forbidden_domain_char(c)) return fail("invalid domain character");
  // Judged on the final ASCII form, so other spellings of an address are recognised: "%30x7f.1" is
  // decoded to "0x7f.1" and then written as 127.0.0.1.
  if (ends_in_number(url.host)) {
    ORVANE_TRY_ASSIGN(url.host, parse_ipv4(url.host));
    url.host_kind = HostKind::Ipv4;
  } else {
    url.host_kind = HostKind::Domain;
  }
  return {};
}

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

std::string Url::origin() const {
  std::string out = scheme + "://" + host;
  if (port) out += fmt::format(":{}", *port);
  return out;
}

namespace {

// Leading and trailing C0 controls and spaces are dropped; tabs and newlines anywhere.
std::string without_blanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  return input;
}

// Sets the scheme; what follows its ":".
Result<std::string_view> take_scheme(std::string_view input, Url& url) {
  std::size_t i = 0;
  if (input.empty() || !is_alpha(input[0])) return fail("relative URL without a base");
  while (i < input.size() && (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' ||
                              input[i] == '.'))
    ++i;
  // Any well-formed name before a ":" passes as a scheme: "localhost:8080" gives the scheme
  // "localhost" and leaves "8080", which `parse` keeps as the path.
  if (i >= input.size() || input[i] != ':') return fail("relative URL without a base");
  url.scheme = text::ascii_lower(input.substr(0, i));
  return input.substr(i + 1);
}

bool is_slash(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Drops the slashes that open an authority; whether one follows.
bool take_authority_opening(std::string_view& rest, std::string_view scheme, bool special) {
  if (scheme == "file") {
    // "file://host/path": exactly two slashes open the (usually empty) host.
    if (rest.size() >= 2 && is_slash(rest[0], special) && is_slash(rest[1], special)) {
      rest.remove_prefix(2);
      return true;
    }
    return false;
  }
  if (special) {
    while (!rest.empty() && is_slash(rest.front(), special)) rest.remove_prefix(1);
    return true;
  }
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    return true;
  }
  return false;
}

Status parse_port(std::string_view port, Url& url) {
  unsigned long value = 0;
  for (char c : port) {
    if (!is_digit(c)) return fail("invalid port number");
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return fail("invalid port number");
  }
  // A scheme without a default gives an empty optional, which differs from any value, so its port
  // is always stored.
  if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  return {};
}

// "[user[:password]@]host[:port]".
Status parse_authority(std::string_view authority, bool special, Url& url) {
  // The last "@" ends the credentials and their first ":" ends the user name, so "a:b:c@d@h" gives
  // user "a", password "b:c@d" and host "h". Both are kept as written, escapes included.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view creds = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    auto colon = creds.find(':');
    url.username = std::string(creds.substr(0, colon));
    if (colon != std::string_view::npos) url.password = std::string(creds.substr(colon + 1));
  }
  std::string_view host = authority;
  std::string_view port;
  // Colons inside an IPv6 literal do not open a port: "[::1]:8080" splits into "[::1]" and "8080".
  bool in_brackets = false;
  for (std::size_t k = 0; k < authority.size(); ++k) {
    if (authority[k] == '[') in_brackets = true;
    if (authority[k] == ']') in_brackets = false;
    if (authority[k] == ':' && !in_brackets) {
      host = authority.substr(0, k);
      port = authority.substr(k + 1);
      break;
    }
  }
  // A file URL counts as not special here: its host may be empty, and one without brackets is kept
  // as written.
  ORVANE_TRY(parse_host(host, special && url.scheme != "file", url));
  // An empty port, as in "h:", counts as none.
  if (!port.empty()) ORVANE_TRY(parse_port(port, url));
  return {};
}

void take_path_query_fragment(std::string_view rest, Url& url) {
  std::size_t q = rest.find_first_of("?#");
  url.path = std::string(rest.substr(0, q));
  if (q == std::string_view::npos) return;
  rest.remove_prefix(q);
  if (rest.front() == '?') {
    std::size_t h = rest.find('#');
    // `h` counts from the "?", so in "?a=1#f" it is 4 and the query has 3 characters. A lone "?"
    // leaves an empty query, which differs from an absent one.
    url.query = std::string(rest.substr(1, h == std::string_view::npos ? std::string_view::npos : h - 1));
    rest.remove_prefix(h == std::string_view::npos ? rest.size() : h);
  }
  if (!rest.empty() && rest.front() == '#') url.fragment = std::string(rest.substr(1));
}

}  // namespace

Result<Url> parse(std::string_view text) {
  // `rest` points into this copy, so it must last until the parts are copied into `url`.
  const std::string input = without_blanks(text);
  Url url;
  ORVANE_TRY_ASSIGN(std::string_view rest, take_scheme(input, url));
  const bool special = url.is_special();
  if (take_authority_opening(rest, url.scheme, special)) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end], special) && rest[end] != '?' && rest[end] != '#') ++end;
    ORVANE_TRY(parse_authority(rest.substr(0, end), special, url));
    rest.remove_prefix(end);
  }
  take_path_query_fragment(rest, url);
  if (special && url.path.empty()) url.path = "/";
  return url;
}

namespace {

// Where the authority of `text` lies, read as widely as any reader does:
// after the scheme's ":" and every slash or backslash, up to the first "/",
// "?" or "#". `opening` is just after the ":".
struct AuthoritySpan {
  std::size_t opening = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

// Works on text that may not parse: it needs only a ":" and checks no scheme. `end` is the text's
// size when nothing ends the authority.
std::optional<AuthoritySpan> authority_span(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  AuthoritySpan span{colon + 1, colon + 1, 0};
  while (span.start < text.size() && (text[span.start] == '/' || text[span.start] == '\\')) ++span.start;
  span.end = std::min(text.find_first_of("/?#", span.start), text.size());
  return span;
}

}  // namespace

Result<Url> parse_http_base(std::string_view text) {
  ORVANE_TRY_ASSIGN(Url url, parse(text));
  if (url.scheme != "http" && url.scheme != "https")
    return fail(fmt::format("scheme {} is not http or https", url.scheme));
  // Our reading ends the authority at a backslash, takes the last "@" and
  // drops tabs and line breaks; the HTTP client reads on past a backslash,
  // takes the first "@" and refuses blanks.
  const AuthoritySpan span = *authority_span(text);
  // Taken from the original text, not the cleaned copy, and from just after the ":", so dropped
  // tabs and backslashes among the opening slashes still show. A space after a bare host is
  // refused too, though `parse` alone would trim it.
  const std::string_view authority = text.substr(span.opening, span.end - span.opening);
  if (authority.find('\\') != std::string_view::npos) return fail("backslash in the authority");
  if (holds_blank_or_control(authority)) return fail("blank or control character in the authority");
  if (std::count(authority.begin(), authority.end(), '@') > 1) return fail("more than one \"@\" in the authority");
  return url;
}

std::string redact_userinfo(std::string_view text) {
  const auto span = authority_span(text);
  if (!span) return std::string(text);
  const std::size_t first_at = text.find('@', span->start);
  if (first_at == std::string_view::npos) return std::string(text);
  // A query or fragment after the first "@" may hold an "@" of its own.
  const std::size_t query = text.find_first_of("?#", first_at);
  const std::size_t at = text.substr(0, query).rfind('@');
  std::string out(text.substr(0, span->start));
  out += "***";
  out += text.substr(at);
  return out;
}

bool is_absolute_uri_with_host(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(uri[0])) return false;
  for (unsigned char c : uri.substr(1, colon - 1))
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  // A "#" is not looked for: it stays in whichever part holds it and is refused there, since none
  // of the allowed sets has it.
  const std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = rest.substr(authority_end);
  const std::size_t query = std::min(tail.find('?'), tail.size());
  if (!uri_characters(tail.substr(0, query), ":@/") || !uri_characters(tail.substr(query), ":@/?")) return false;
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    if (!uri_characters(authority.substr(0, at), ":")) return false;
    authority.remove_prefix(at + 1);
  }
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // An IPv6 address as its grammar writes it (hex digits, ":" and a dotted
    // tail); the characters are checked first, since the address is read
    // as a C string.
    const std::string_view address = authority.substr(1, close - 1);
    for (unsigned char c : address)
      if (hex::digit_value(static_cast<char>(c)) < 0 && c != ':' && c != '.') return false;
    if (!parse_ipv6(address)) return false;
    port = authority.substr(close + 1);
  } else {
    const std::size_t port_colon = std::min(authority.find(':'), authority.size());
    if (port_colon == 0 || !uri_characters(authority.substr(0, port_colon), "")) return false;
    port = authority.substr(port_colon);
  }
  if (port.empty()) return true;
  // A lone ":" is refused, but the size of the number is not judged here, only its digits.
  if (port.size() == 1 || port.front() != ':') return false;
  for (unsigned char c : port.substr(1))
    if (!is_digit(c)) return false;
  return true;
}

bool is_blank_or_control(unsigned char c) { return c <= 0x20 || c == 0x7F; }

bool holds_blank_or_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return is_blank_or_control(static_cast<unsigned char>(c)); });
}

// Works byte by byte, so "é" (C3 A9) becomes two escapes. A "%" is encoded as well, so text
// already encoded would be encoded again.
std::string percent_encode_component(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' ||
        c == '~') {
      out += static_cast<char>(c);
    } else {
      hex::append_percent_byte(out, c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view s, Plus plus) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The low digit is read only once the high one is valid. In "%2G" the low one fails, so "%" is
    // written as it stands and "2" and "G" follow in later rounds.
    const int high = s[i] == '%' && i + 2 < s.size() ? hex::digit_value(s[i + 1]) : -1;
    const int low = high >= 0 ? hex::digit_value(s[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      // Skipping the digits makes this a single pass: "%2541" gives "%41", and "%2B" gives "+"
      // even with Plus::space.
      i += 2;
    } else if (plus == Plus::space && s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace orvane::url
