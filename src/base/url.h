// A small subset of WHATWG URL parsing: scheme, credentials, host (lower-cased
// and in ASCII form for special schemes, IP addresses recognised), port, and
// the rest kept as written. Requests are sent exactly as built, so nothing
// here normalises paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::url {

enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque };

struct Url {
  std::string scheme;  // lower-case, without ":"
  std::string username;
  std::string password;
  std::string host;  // serialized: an IPv6 address in brackets
  HostKind host_kind = HostKind::None;
  std::optional<std::uint16_t> port;  // absent when default for the scheme
  std::string path;                   // as written (after the authority)
  std::optional<std::string> query;   // without "?"
  std::optional<std::string> fragment;

  bool is_special() const;
  std::optional<std::uint16_t> port_or_default() const;
  // "scheme://host[:port]" for http(s); what decides whether credentials may travel.
  std::string origin() const;
};

Result<Url> parse(std::string_view text);

// `text` as the base URL of an HTTP client: parsed, its scheme http or https,
// and its authority free of what this parser and the HTTP client's own would
// split differently (a backslash, a blank or control character, a second
// "@"), so that every rule judging the parsed host judges the one connected to.
Result<Url> parse_http_base(std::string_view text);

// `text` with the user information of its authority replaced by "***", for
// messages and logs, whether it parses or not. The user information starts
// after the scheme's ":" and slashes and is read as widely as a reader could
// take it, a password holding "/", "?" or "#" included: up to the last "@"
// before the first "?" or "#" that follows an "@". Other text comes back as
// it is.
std::string redact_userinfo(std::string_view text);

// "scheme://authority path-abempty [?query]" by RFC 3986's grammar (so no
// fragment), the host not empty, an IP literal a valid IPv6 address (not
// IPvFuture, which nothing here connects to) and a port, when its ":" is
// there, not empty either. `parse` reads more than this (a missing "//", a
// backslash, a full-width letter) and writes it back otherwise, so a browser
// would go elsewhere than the text.
bool is_absolute_uri_with_host(std::string_view uri);

// A space or a control character (C0 or DEL): a byte that URL readers drop,
// encode or stop at differently, so no URL judged here may hold one.
bool is_blank_or_control(unsigned char c);
bool holds_blank_or_control(std::string_view text);

std::optional<std::uint16_t> default_port(std::string_view scheme);

// Percent-encodes every byte except ASCII letters, digits and "-._~".
std::string percent_encode_component(std::string_view text);

enum class Plus { literal, space };
// "%XX" becomes its byte; a "%" without two hex digits stays as written.
// With Plus::space a "+" is a space, as in form fields.
std::string percent_decode(std::string_view text, Plus plus = Plus::literal);

}  // namespace orvane::url
