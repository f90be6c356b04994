/*
 * Checks the active token by asking the server which user it belongs to, then reports that user
 * with the instance in use. A failure to connect or to fetch the user ends the command before
 * anything is reported.
 */
#include "cli/commands/auth/verify.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/record.h"
#include "base/url.h"
#include "cli/commands/auth/display_name.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/users.h"

namespace orvane::commands::auth::verify {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Verify the active token by GET /api/users/me (prints the authenticated user)")
      .arg(json_flag("Emit JSON instead of a one-line confirmation").into(&cli::AuthVerifyArgs::json));
}

Status Subcommand::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  ORVANE_TRY_ASSIGN(auto user,
                    in_context(api::get_user_me(connection.client), "verify token against /api/users/me"));
  // The label of the configuration's source stands for the instance in both the JSON and the text
  // form.
  const std::string label = connection.active.source.label();
  // The URL appears only in the text form, and passes through redact_userinfo() first.
  ctx.report(args.json, {{"ok", true}, {"instance", label}, {"user", record::to_value(user)}},
             fmt::format("OK: authenticated as {} on {} ({}).", display_name(user.login, user.fullName),
                         url::redact_userinfo(connection.active.config.url), label));
  return {};
}

}  // namespace orvane::commands::auth::verify
