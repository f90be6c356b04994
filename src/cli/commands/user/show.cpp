#include <fmt/format.h>

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/user/user.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::user {

Status show(const cli::UserShowArgs& args, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto user,
                    in_context(api::get_user(client, args.login), fmt::format("get user {}", args.login)));
  if (args.json) {
    print_json(ctx, record::to_value(user));
    return {};
  }
  ctx.out << "login:     " << user.login << '\n'
          << "full name: " << user.fullName << '\n'
          << "email:     " << user.email << '\n'
          << "banned:    " << (user.banned ? "true" : "false") << '\n'
          << "id:        " << user.id << '\n';
  return {};
}

}  // namespace orvane::commands::user
