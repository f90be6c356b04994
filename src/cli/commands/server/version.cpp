/*
 * Reports the version and build of the connected YouTrack server. run() fetches the server config,
 * then prints it as JSON or passes it with the instance's url to summary_line().
 */
#include "cli/commands/server/version.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "base/url.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/server.h"

namespace orvane::commands::server {

std::string summary_line(const models::ServerConfig& config, std::string_view base_url) {
  std::string line = "YouTrack " + config.version.value_or("unknown");
  // A missing or empty build drops the whole bracket: no version and build "123" give "YouTrack
  // unknown (build 123)".
  if (config.build && !config.build->empty()) line += " (build " + *config.build + ")";
  if (!base_url.empty()) {
    line += " at ";
    // A url can carry a user name and password before the host, so it passes through
    // redact_userinfo before it reaches the terminal.
    line += url::redact_userinfo(base_url);
  }
  return line;
}

namespace version {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show the YouTrack server version and build of the active instance")
      .arg(json_flag("Emit JSON instead of a one-line summary").into(&cli::ServerVersionArgs::json));
}

Status Subcommand::run(Args args, const Connection& connection, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto config, in_context(api::get_server_config(connection.client), "read server config"));
  if (args.json) {
    // The JSON holds the fetched config alone; the instance url appears just in the text form.
    print_json(ctx, record::to_value(config));
  } else {
    ctx.out << summary_line(config, connection.active.config.url) << '\n';
  }
  return {};
}

}  // namespace version

}  // namespace orvane::commands::server
