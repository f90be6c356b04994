#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/record.h"
#include "cli/commands/auth/auth.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::auth {

Status verify(const cli::AuthVerifyArgs& args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  ORVANE_TRY_ASSIGN(auto user,
                    in_context(api::get_user_me(connection.client), "verify token against /api/users/me"));
  const std::string label = connection.active.source.label();
  ctx.report(args.json, {{"ok", true}, {"instance", label}, {"user", record::to_value(user)}},
             fmt::format("OK: authenticated as {} on {} ({}).", display_name(user.login, user.fullName),
                         connection.active.config.url, label));
  return {};
}

}  // namespace orvane::commands::auth
