/*
 * Queries users with an optional filter and a limit, then prints JSON, a table or a notice when
 * nobody matched. The grammar writes both options into the Args record, and run hands them to the
 * API call, so no filtering happens here.
 */
#include "cli/commands/user/list.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/users.h"

namespace orvane::commands::user::list {

using grammar::Arg;

// The default of 50 is also the initial value of UserListArgs::top; change the two together.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("List YouTrack users (by query)")
      .arg(Arg("query")
               .long_name("query")
               .value_name("QUERY")
               .help("Optional case-insensitive substring filter on login or full name")
               .into(&Args::query))
      .arg(Arg("top")
               .long_name("top")
               .value_name("TOP")
               .u32()
               .default_value("50")
               .help("Maximum number of users to return")
               .into(&Args::top))
      .arg(json_flag("Emit JSON instead of a table").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  // Remains empty without --query, so the API call can tell no filter from an empty one. It points
  // into args and must not outlive it.
  std::optional<std::string_view> query;
  if (args.query) query = *args.query;
  ORVANE_TRY_ASSIGN(auto users, in_context(api::list_users(client, query, args.top), "list users"));
  // JSON comes first so that an empty result is still printed as JSON.
  if (args.json) {
    print_json(ctx, record::to_value(users));
  } else if (users.empty()) {
    ctx.out << "No users matched.\n";
  } else {
    table::Table table({"LOGIN", "FULL NAME", "EMAIL"});
    for (const auto& u : users) table.add_row({u.login, u.fullName, u.email});
    print_table(ctx, table);
  }
  return {};
}

}  // namespace orvane::commands::user::list
