// The time-tracking work-item tools.
#pragma once

#include "mcp/args/work_items.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::work_items {

ToolAnswer list_work_items(ToolClient client, ListWorkItemsArgs args);
// {"ok": true, "issue_id", "minutes"}; the description is not echoed.
ToolAnswer add_work_item(ToolClient client, AddWorkItemArgs args);
// {"ok": true, "deleted_work_item_id"}.
ToolAnswer delete_work_item(ToolClient client, DeleteWorkItemArgs args);

}  // namespace orvane::mcp::tools::work_items
