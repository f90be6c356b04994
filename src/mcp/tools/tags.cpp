/*
 * Lists tags, and attaches a tag to an issue or detaches it. Both changes work in two steps: a
 * first call settles which tag is meant, and a second makes the change with what the first
 * returned.
 */
#include "mcp/tools/tags.h"

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "client/api/tags.h"

namespace orvane::mcp::tools::tags {

ToolAnswer list_tags(ToolClient client, ListTagsArgs) { return json_or_internal(api::list_tags(*client)); }

ToolAnswer list_issue_tags(ToolClient client, IssueTagsArgs args) {
  return json_or_internal(api::list_issue_tags(*client, args.issue_id));
}

ToolAnswer add_issue_tag(ToolClient client, AddIssueTagArgs args) {
  // An absent create counts as false. The plan's own create flag is what is later reported as
  // "created", not the caller's permission.
  api::ApiResult<api::AddTagPlan> plan =
      api::plan_add_issue_tag(*client, args.issue_id, args.tag, args.create.value_or(false));
  if (!plan) return std::unexpected(error::internal_error(plan.error()));
  api::ApiResult<models::Tag> tag = api::add_issue_tag(*client, *plan);
  if (!tag) return failed(tag.error());
  util::JsonValue result = util::JsonValue::object();
  result["issue_id"] = args.issue_id;
  result["tag"] = record::to_value(*tag);
  result["created"] = plan->create;
  return util::json(result);
}

ToolAnswer remove_issue_tag(ToolClient client, RemoveIssueTagArgs args) {
  // Removal works by tag id, so the caller's text is resolved to a record first; that record also
  // supplies the tag for the answer once it is detached.
  api::ApiResult<models::Tag> tag = api::resolve_issue_tag(*client, args.issue_id, args.tag);
  if (!tag) return std::unexpected(error::internal_error(tag.error()));
  api::ApiResult<void> removed = api::remove_issue_tag(*client, args.issue_id, tag->id);
  if (!removed) return std::unexpected(error::internal_error(removed.error()));
  util::JsonValue result = util::JsonValue::object();
  result["issue_id"] = args.issue_id;
  result["tag"] = record::to_value(*tag);
  result["removed"] = true;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::tags
