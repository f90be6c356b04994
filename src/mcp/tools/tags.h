// The tag tools: listing the instance's and an issue's tags, attaching a tag
// by exact name (created only when asked) and detaching one by id or name.
#pragma once

#include "mcp/args/tags.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::tags {

ToolAnswer list_tags(ToolClient client, ListTagsArgs args);
ToolAnswer list_issue_tags(ToolClient client, IssueTagsArgs args);
// {"issue_id", "tag", "created"}.
ToolAnswer add_issue_tag(ToolClient client, AddIssueTagArgs args);
// {"issue_id", "tag" (as it was attached), "removed": true}.
ToolAnswer remove_issue_tag(ToolClient client, RemoveIssueTagArgs args);

}  // namespace orvane::mcp::tools::tags
