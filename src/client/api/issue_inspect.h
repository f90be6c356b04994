// Reads about one issue: the whole inspection, its history entries and its
// custom fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/activity.h"
#include "client/models/inspect.h"
#include "client/models/issue.h"

namespace orvane::api {

inline constexpr std::string_view kInspectIssueFields =
    "idReadable,summary,description,tags(id,name),customFields(name,value(login,fullName,presentation,name,minutes))";
inline constexpr std::string_view kActivityFields =
    "id,timestamp,author(login,fullName),category(id),field(name,customField(name)),"
    "added(name,id,localizedName,shortName,text),removed(name,id,localizedName,shortName,text)";
inline constexpr std::string_view kIssueCustomFieldFields =
    "customFields(name,value($type,name,presentation,fullName,login,minutes,text))";

// The issue with its comments, work items, sprints and links. Only the issue
// read must succeed; every other failed read leaves its list empty and adds
// one warning ("comments: ...", "work items: ...", "sprints: ...", "links: ...").
ApiResult<models::IssueInspect> inspect_issue(const client::Client& client, std::string_view issue_id);

// At most `limit` history entries in server order, optionally only of the
// given categories and inside [start, end] as the server applies them.
ApiResult<std::vector<models::Activity>> list_issue_activities(const client::Client& client, std::string_view issue_id,
                                                               const std::vector<std::string>& categories,
                                                               std::optional<std::int64_t> start,
                                                               std::optional<std::int64_t> end, std::size_t limit);

// The issue's custom fields with enough of each value to tell its kind.
ApiResult<std::vector<models::CustomField>> list_issue_custom_fields(const client::Client& client,
                                                                     std::string_view issue_id);

}  // namespace orvane::api
