// The logic of the tools that list an issue's custom fields, clear one of
// them, and write its schedule (start date, due date, estimation).
#pragma once

#include "mcp/args/issues.h"
#include "mcp/tools/answer.h"

namespace orvane::mcp::tools::issues {

// Every custom field with its value exactly as the server sends it.
ToolAnswer list_issue_custom_fields(ToolClient client, IssueIdArgs args);
// {"ok", "issue_id", "field_name", "value": null}.
ToolAnswer clear_issue_field(ToolClient client, ClearIssueFieldArgs args);
// Writes the given dates and estimation one after another, stopping at the
// first failure; {"ok", "issue_id", "applied": {field: value, ...}}.
ToolAnswer set_issue_schedule(ToolClient client, SetScheduleArgs args);

}  // namespace orvane::mcp::tools::issues
