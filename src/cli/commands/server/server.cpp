#include "cli/commands/server/server.h"

#include "cli/commands/shared_args.h"

namespace orvane::commands::server {

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("version")
                     .about("Show the YouTrack server version and build of the active instance")
                     .arg(json_flag("Emit JSON instead of a one-line summary").into(&cli::ServerVersionArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Inspect the YouTrack server itself");
  return cmd;
}

Status Family::run(Args args, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  return version(std::get<cli::ServerVersionArgs>(args), connection.client, connection.active.config.url, ctx);
}

}  // namespace orvane::commands::server
