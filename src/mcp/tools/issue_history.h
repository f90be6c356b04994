// The logic of the read-only tools that show how issues evolve: one issue's
// change history and the computed timeline of a set of issues.
#pragma once

#include "mcp/args/issues.h"
#include "mcp/tools/answer.h"

namespace orvane::mcp::tools::issues {

// At most `limit` (default 100) history entries in the server's order.
ToolAnswer get_activities(ToolClient client, ActivitiesArgs args);
// {"entries": [...]} for the issues of `query` or of `issue_ids` (exactly one
// of them), with the field names, link verbs and minutes per day overridable.
ToolAnswer get_issue_timeline(ToolClient client, TimelineArgs args);

}  // namespace orvane::mcp::tools::issues
