/*
 * Asks the server which user the current token belongs to and prints the answer as one line or as
 * JSON. The request takes no user name: the client's own credentials decide the account.
 */
#include "cli/commands/user/me.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::user::me {
namespace {

// "login (Full Name)", or the bare login when the full name is empty.
void print_user_line(const models::User& user, cli::Context& ctx) {
  ctx.out << user.login;
  // The brackets are written together with the name, so an account without a full name does not
  // end in an empty " ()".
  if (!user.fullName.empty()) ctx.out << " (" << user.fullName << ")";
  ctx.out << '\n';
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Print the user the active token authenticates as")
      .arg(json_flag("Emit JSON instead of a one-line summary").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto user, in_context(api::get_user_me(client), "fetch /users/me"));
  if (args.json) {
    print_json(ctx, record::to_value(user));
  } else {
    print_user_line(user, ctx);
  }
  return {};
}

}  // namespace orvane::commands::user::me
