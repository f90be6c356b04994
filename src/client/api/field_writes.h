// Setting and clearing one custom field of an issue. YouTrack accepts a
// write only when it names the field's exact "$type", which the client does
// not know beforehand: each write sends a first guess and, after an HTTP 400
// only, looks the type up in the project's field settings and tries once more.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"

namespace orvane::api {

// The whole request body of one write for a given issue-field "$type".
using CustomFieldBodyBuilder = std::function<json::Json(std::string_view type)>;

ApiResult<void> update_state(const client::Client& client, std::string_view issue_id, std::string_view state);
ApiResult<void> update_enum_field(const client::Client& client, std::string_view issue_id, std::string_view field,
                                  std::string_view value);
// Sends the presentation "{minutes}m"; 0 is allowed.
ApiResult<void> update_estimation(const client::Client& client, std::string_view issue_id, std::uint32_t minutes);
// Sends the value null.
ApiResult<void> clear_custom_field(const client::Client& client, std::string_view issue_id, std::string_view field);
// `date` is "YYYY-MM-DD"; sent as the epoch milliseconds of 00:00 UTC.
ApiResult<void> set_date_field(const client::Client& client, std::string_view issue_id, std::string_view field,
                               std::string_view date);

// POSTs the body for `first_type`; after an HTTP 400, and only when the
// project's settings name another type for the field, POSTs once more with
// that type and returns the second outcome. Otherwise the first outcome.
ApiResult<void> post_with_type_retry(const client::Client& client, std::string_view path, std::string_view issue_id,
                                     std::string_view field, std::string_view first_type,
                                     const CustomFieldBodyBuilder& build_body);

// The issue-field type that the issue's project declares for `field`
// ("StateProjectCustomField" gives "StateIssueCustomField"); nothing when
// it cannot be found, whatever the reason.
std::optional<std::string> discover_issue_field_type(const client::Client& client, std::string_view issue_id,
                                                     std::string_view field);

// The text before the last "-" of an issue id; nothing when there is no
// "-" or it comes first.
std::optional<std::string> project_short_from_issue_id(std::string_view issue_id);

}  // namespace orvane::api
