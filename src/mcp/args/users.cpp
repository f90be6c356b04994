/*
 * Describes the user tools' argument records to the shared argument code. Each `arg_table`
 * overload ties an argument's wire name to the member that holds it and to its help text, and each
 * `log_summary` gives the line that stands for the call in the log.
 */
#include "mcp/args/users.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::users {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::table;

}  // namespace

constexpr auto arg_table(record::Of<NoArgs>) {
  return table<NoArgs>("NoArgs", "", DryRun::hidden);
}

// The 100 is only told to the client here: `top` stays empty when not sent and the tool picks the
// count, so both places must change together.
constexpr auto arg_table(record::Of<ListUsersArgs>) {
  using A = ListUsersArgs;
  return table<A>(
      "ListUsersArgs", "", DryRun::hidden,
      arg("query", &A::query, "Query string to filter users (matches login, full name, or email)."),
      arg("top", &A::top, "Maximum number of users to return (default 100)."));
}

constexpr auto arg_table(record::Of<GetUserArgs>) {
  using A = GetUserArgs;
  return table<A>("GetUserArgs", "", DryRun::hidden,
                  arg("login", &A::login, "User login to look up."));
}

std::string log_summary(const NoArgs&) { return {}; }

// Leaves out `dry_run`, which the dispatch code passes on separately.
std::string log_summary(const ListUsersArgs& args) {
  return Summary().opt("query", args.query).opt("top", args.top).finish();
}

std::string log_summary(const GetUserArgs& args) {
  return Summary().add("login", args.login).finish();
}

}  // namespace orvane::mcp::tools::users

namespace users_ns = orvane::mcp::tools::users;
ORVANE_TOOL_ARGS(users_ns::NoArgs);
ORVANE_TOOL_ARGS(users_ns::ListUsersArgs);
ORVANE_TOOL_ARGS(users_ns::GetUserArgs);
