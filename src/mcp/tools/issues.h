// The logic of the tools that read, search, create, change and delete issues
// and that apply commands to them.
#pragma once

#include <string_view>

#include "mcp/args/issues.h"
#include "mcp/tools/answer.h"

namespace orvane::mcp::tools::issues {

// The issue with its comments, work items, sprints and links; reads after the
// first that fail become "warnings" instead of failing the call.
ToolAnswer get_issue(ToolClient client, GetIssueArgs args);
// One page of the search (no query is the empty query), each issue with its sprints.
ToolAnswer search_issues(ToolClient client, SearchIssuesArgs args);

// The issue as the server answers the create, update or delete.
ToolAnswer create_issue(ToolClient client, CreateIssueArgs args);
ToolAnswer update_issue(ToolClient client, UpdateIssueArgs args);
// {"ok": true, "deleted_issue_id": the id as given}.
ToolAnswer delete_issue(ToolClient client, DeleteIssueArgs args);

// Applies the command, or under `dry_run` answers the envelope of `tool` with
// the server's parse of it as "preview"; nothing is written then.
ToolAnswer apply_command(ToolClient client, ApplyCommandArgs args, std::string_view tool);

}  // namespace orvane::mcp::tools::issues
