// Time tracking: logging work on an issue, listing and deleting work items,
// and the daily check for assigned issues without logged work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/content.h"

namespace orvane::api {

// Logs `minutes` (at least 1) with a description (not empty; not trimmed).
// YouTrack dates the item itself.
ApiResult<void> add_work_item(const client::Client& client, std::string_view issue_id, std::uint32_t minutes,
                              std::string_view text);

ApiResult<std::vector<models::WorkItemFull>> list_work_items_full(const client::Client& client,
                                                                  std::string_view issue_id);

ApiResult<void> delete_work_item(const client::Client& client, std::string_view issue_id,
                                 std::string_view work_item_id);

// "{idReadable}: {summary}" for each issue assigned to the current user that
// has no work item dated in [start_ms, end_ms), in the order of the issue
// list. An issue whose work items cannot be read is logged and left out.
ApiResult<std::vector<std::string>> check_work(const client::Client& client, std::int64_t start_ms,
                                               std::int64_t end_ms);

}  // namespace orvane::api
