#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/user/user.h"
#include "cli/context.h"
#include "cli/table.h"
#include "client/api/users.h"

namespace orvane::commands::user {

Status list(const cli::UserListArgs& args, const client::Client& client, cli::Context& ctx) {
  std::optional<std::string_view> query;
  if (args.query) query = *args.query;
  ORVANE_TRY_ASSIGN(auto users, in_context(api::list_users(client, query, args.top), "list users"));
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

}  // namespace orvane::commands::user
