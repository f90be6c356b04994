// The logic of the link tools: the instance's link types, one issue's links,
// and linking or unlinking two issues through the slot a verb names. The two
// writes answer with the source issue's linked-issue counts read afterwards.
#pragma once

#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/models/link.h"
#include "mcp/args/issues.h"
#include "mcp/tools/answer.h"

namespace orvane::mcp::tools::issues {

ToolAnswer list_link_types(ToolClient client, NoArgs args);
ToolAnswer list_issue_links(ToolClient client, IssueIdArgs args);
// Unknown verbs and every server failure are -32603.
ToolAnswer link_issues(ToolClient client, LinkArgs args);
// An unknown verb or a link that does not exist is -32602; other failures -32603.
ToolAnswer remove_issue_link(ToolClient client, LinkArgs args);

// {key: count} in ascending byte order of the keys, a key being the summary's
// verb when it has a non-empty one, else its link type; counts of one key are
// summed and no count is 0.
json::Json build_linked_issue_counts(const std::vector<models::IssueLinkSummary>& summaries);
// The counts of the issue as the server lists its links now.
McpResult<json::Json> linked_issue_counts(const client::Client& client, std::string_view issue_id);

}  // namespace orvane::mcp::tools::issues
