/*
 * Answers the user tools by passing each request to the client API and converting the result to
 * JSON.
 */
#include "mcp/tools/users.h"

#include <nlohmann/json.hpp>

#include "client/api/users.h"

namespace orvane::mcp::tools::users {

namespace {
constexpr std::uint32_t kDefaultTop = 100;
}

ToolAnswer get_current_user(ToolClient client, NoArgs) { return json_or_internal(api::get_user_me(*client)); }

ToolAnswer get_user(ToolClient client, GetUserArgs args) {
  return json_or_internal(api::get_user(*client, args.login));
}

ToolAnswer list_users(ToolClient client, ListUsersArgs args) {
  // An absent query stays absent and does not become an empty text.
  return json_or_internal(api::list_users(*client, view(args.query), args.top.value_or(kDefaultTop)));
}

}  // namespace orvane::mcp::tools::users
