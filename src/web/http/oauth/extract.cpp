/*
 * Splits urlencoded text into decoded name and value pairs, then sorts those pairs into the slots
 * a caller named. The two content-type checks let an endpoint refuse a body before decoding it.
 */
#include "web/http/oauth/extract.h"

#include <fmt/format.h>

#include "base/media_type.h"
#include "base/text.h"
#include "base/url.h"

namespace orvane::web::oauth {
namespace {

// Runs on pieces already split, so an escaped %26 or %3D stays part of its value. UTF-8 is
// repaired last, since the escapes can themselves yield invalid bytes.
std::string decode_component(std::string_view s) {
  return text::to_valid_utf8(url::percent_decode(s, url::Plus::space));
}

std::optional<std::string> content_type(const http::Headers& headers) {
  auto value = headers.get("content-type");
  if (!value) return std::nullopt;
  return media_type::essence(*value);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (piece.empty()) continue;
    // The first "=" splits: "a=b=c" gives "a" and "b=c", while "a" alone gives an empty value.
    auto eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    pairs.emplace_back(decode_component(name), decode_component(value));
  }
  return pairs;
}

Result<std::vector<std::optional<std::string>>> decode_fields(std::string_view text,
                                                               std::span<const std::string_view> names) {
  std::vector<std::optional<std::string>> fields(names.size());
  for (auto& [name, value] : parse_urlencoded(text)) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != name) continue;
      // Tests presence, not content, so "code=&code=x" is a duplicate too.
      if (fields[i]) return fail(fmt::format("duplicate field `{}`", name));
      fields[i] = std::move(value);
    }
  }
  return fields;
}

bool has_form_content_type(const http::Headers& headers) {
  auto type = content_type(headers);
  return type && *type == "application/x-www-form-urlencoded";
}

bool has_json_content_type(const http::Headers& headers) {
  auto type = content_type(headers);
  if (!type || !type->starts_with("application/")) return false;
  // 12 is the length of "application/"; the size test refuses a bare "+json".
  std::string_view subtype = std::string_view(*type).substr(12);
  return subtype == "json" || (subtype.ends_with("+json") && subtype.size() > 5);
}

}  // namespace orvane::web::oauth
