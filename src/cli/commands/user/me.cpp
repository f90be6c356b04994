#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/user/user.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::user {

void print_user_line(const models::User& user, cli::Context& ctx) {
  ctx.out << user.login;
  if (!user.fullName.empty()) ctx.out << " (" << user.fullName << ")";
  ctx.out << '\n';
}

Status me(const cli::UserMeArgs& args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto user, in_context(api::get_user_me(client), "fetch /users/me"));
  if (args.json) {
    print_json(ctx, record::to_value(user));
  } else {
    print_user_line(user, ctx);
  }
  return {};
}

}  // namespace orvane::commands::user
