// Registers the nineteen issue tools (reading, writing, commands, custom
// fields and schedules, history and timelines, links, attachments).
#pragma once

#include "mcp/router.h"

namespace orvane::mcp::tools::issues {

void add_issue_tools(Router& router);

}  // namespace orvane::mcp::tools::issues
