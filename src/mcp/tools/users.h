// The user tools: the token's own user, one user by login, a user search.
#pragma once

#include "mcp/args/users.h"
#include "mcp/tools/outcome.h"

namespace orvane::mcp::tools::users {

ToolAnswer get_current_user(ToolClient client, NoArgs args);
// The login is used as given; an unknown one fails with the server's answer.
ToolAnswer get_user(ToolClient client, GetUserArgs args);
// One page of at most `top` (default 100) users matching the query.
ToolAnswer list_users(ToolClient client, ListUsersArgs args);

}  // namespace orvane::mcp::tools::users
