// Reading the request before an endpoint runs: content-type checks and the
// form-urlencoded decoding of bodies and query strings into named fields.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "web/http/message.h"

namespace orvane::web::oauth {

// The pairs of an application/x-www-form-urlencoded text: "+" is a space,
// percent-escapes are decoded (malformed ones kept), invalid UTF-8 replaced.
std::vector<std::pair<std::string, std::string>> parse_urlencoded(std::string_view text);

// The fields `names` of `text`, in that order; a field given with an empty
// value is present. Other names are ignored; one of `names` given twice fails
// with "duplicate field `{name}`".
Result<std::vector<std::optional<std::string>>> decode_fields(std::string_view text,
                                                               std::span<const std::string_view> names);

// The media type of Content-Type is application/x-www-form-urlencoded.
bool has_form_content_type(const http::Headers& headers);
// The media type is application/json or application/...+json.
bool has_json_content_type(const http::Headers& headers);

}  // namespace orvane::web::oauth
