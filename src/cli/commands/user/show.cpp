/*
 * Looks up one user by login and prints the record as JSON or as five labelled lines. A failed
 * lookup returns its error with the login in the context, before any output.
 */
#include "cli/commands/user/show.h"

#include <fmt/format.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::user::show {

using grammar::Arg;

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show a single user by login")
      .arg(Arg("login").value_name("LOGIN").required().into(&Args::login))
      .arg(json_flag("Emit JSON instead of a key-value listing").into(&Args::json));
}

Status Subcommand::run(Args args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto user,
                    in_context(api::get_user(client, args.login), fmt::format("get user {}", args.login)));
  // Returns early so that the listing below never follows the JSON in the same output.
  if (args.json) {
    print_json(ctx, record::to_value(user));
    return {};
  }
  // Each label is padded to 11 characters, the width of "full name: ", so the values line up; a
  // longer label means padding them all again.
  ctx.out << "login:     " << user.login << '\n'
          << "full name: " << user.fullName << '\n'
          << "email:     " << user.email << '\n'
          << "banned:    " << (user.banned ? "true" : "false") << '\n'
          << "id:        " << user.id << '\n';
  return {};
}

}  // namespace orvane::commands::user::show
