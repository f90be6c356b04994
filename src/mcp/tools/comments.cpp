/*
 * Lists an issue's comments and adds new ones. Listing inspects the whole issue and answers with
 * its comments alone.
 */
#include "mcp/tools/comments.h"

#include <nlohmann/json.hpp>

#include "client/api/issue_inspect.h"
#include "client/api/issue_write.h"

namespace orvane::mcp::tools::comments {

ToolAnswer list_comments(ToolClient client, ListCommentsArgs args) {
  api::ApiResult<models::IssueInspect> inspected = api::inspect_issue(*client, args.issue_id);
  if (!inspected) return std::unexpected(error::internal_error(inspected.error()));
  return util::json(inspected->comments);
}

// The operation reports only success or failure, so the answer confirms the issue id and carries
// neither the new comment's id nor its text.
ToolAnswer add_comment(ToolClient client, AddCommentArgs args) {
  api::ApiResult<void> added = api::add_comment(*client, args.issue_id, args.text);
  if (!added) return std::unexpected(error::internal_error(added.error()));
  util::JsonValue result = util::JsonValue::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::comments
