// The issue comment tools.
#pragma once

#include "mcp/args/comments.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::comments {

// The comments in server order; a failed comment read gives [].
ToolAnswer list_comments(ToolClient client, ListCommentsArgs args);
// {"ok": true, "issue_id"} with the id as given.
ToolAnswer add_comment(ToolClient client, AddCommentArgs args);

}  // namespace orvane::mcp::tools::comments
