// Issue links: the instance's link types, an issue's link slots (one per
// link type and direction), and linking or unlinking two issues through the
// slot a verb names.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/link.h"

namespace orvane::api {

ApiResult<std::vector<models::IssueLinkType>> list_link_types(const client::Client& client);
// Every slot of the issue, also those through which nothing is linked.
ApiResult<std::vector<models::IssueLink>> fetch_link_slots(const client::Client& client, std::string_view issue_id);
// The slots that link something, in compact form.
ApiResult<std::vector<models::IssueLinkSummary>> list_issue_links(const client::Client& client,
                                                                  std::string_view issue_id);

// The slot the verb names (trimmed, ASCII case-insensitive): first by the
// slot's own directional verb, then by either verb of its type, then by the
// type's name or localized name. None when nothing matches.
std::optional<models::IssueLink> resolve_link_slot(const std::vector<models::IssueLink>& slots, std::string_view verb);
// "link type '{verb}' not found; available verbs: {sorted distinct verbs}".
ApiError link_slot_not_found(const std::vector<models::IssueLink>& slots, std::string_view verb);

// Links `target_id` (sent as given) to the source through the verb's slot.
ApiResult<void> create_link(const client::Client& client, std::string_view source_id, std::string_view verb,
                            std::string_view target_id);
// Unlinks the target from the verb's slot; fails when it is not linked there.
ApiResult<void> delete_link(const client::Client& client, std::string_view source_id, std::string_view verb,
                            std::string_view target_id);

}  // namespace orvane::api
