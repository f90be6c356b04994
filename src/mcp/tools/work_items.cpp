/*
 * Lists, adds and deletes an issue's work items; the two writes get no value back from the API and
 * so answer with a confirmation made from the arguments.
 */
#include "mcp/tools/work_items.h"

#include <nlohmann/json.hpp>

#include "client/api/work_items.h"

namespace orvane::mcp::tools::work_items {

ToolAnswer list_work_items(ToolClient client, ListWorkItemsArgs args) {
  return json_or_internal(api::list_work_items_full(*client, args.issue_id));
}

ToolAnswer add_work_item(ToolClient client, AddWorkItemArgs args) {
  // Success carries no value, so the answer has no id of the new item to give.
  api::ApiResult<void> added = api::add_work_item(*client, args.issue_id, args.minutes, args.description);
  if (!added) return std::unexpected(error::internal_error(added.error()));
  util::JsonValue result = util::JsonValue::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["minutes"] = args.minutes;
  return util::json(result);
}

ToolAnswer delete_work_item(ToolClient client, DeleteWorkItemArgs args) {
  // The call takes both ids, though the answer names only the work item.
  api::ApiResult<void> deleted = api::delete_work_item(*client, args.issue_id, args.work_item_id);
  if (!deleted) return std::unexpected(error::internal_error(deleted.error()));
  util::JsonValue result = util::JsonValue::object();
  result["ok"] = true;
  result["deleted_work_item_id"] = args.work_item_id;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::work_items
