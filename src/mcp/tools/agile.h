// The agile board and sprint tools. Boards are named by their exact name;
// every check and lookup is the REST operations' own, as on the command line.
#pragma once

#include "mcp/args/agile.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::agile {

// Every board with its id and name.
ToolAnswer list_boards(ToolClient client, NoArgs args);
// One board with its settings, projects and sprints.
ToolAnswer get_board(ToolClient client, GetBoardArgs args);
// Plans by reads only, then creates; the new board as read back.
ToolAnswer create_board(ToolClient client, CreateBoardArgs args);
// {"board", "id", "deleted": true} once the board is no longer listed.
ToolAnswer delete_board(ToolClient client, DeleteBoardArgs args);
// Writes only the settings named; the board as read back afterwards.
ToolAnswer update_board(ToolClient client, UpdateBoardArgs args);
ToolAnswer list_sprints(ToolClient client, ListSprintsArgs args);
// Sends the sprint command for the one issue; {"ok", "issue_id", "board", "sprint"}.
ToolAnswer set_issue_sprint(ToolClient client, SetSprintArgs args);

}  // namespace orvane::mcp::tools::agile
