#include <ostream>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/server/server.h"
#include "cli/context.h"
#include "client/api/server.h"

namespace orvane::commands::server {

std::string summary_line(const models::ServerConfig& config, std::string_view base_url) {
  std::string line = "YouTrack " + config.version.value_or("unknown");
  if (config.build && !config.build->empty()) line += " (build " + *config.build + ")";
  if (!base_url.empty()) {
    line += " at ";
    line += base_url;
  }
  return line;
}

Status version(const cli::ServerVersionArgs& args, const client::Client& client, std::string_view base_url,
               cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(auto config, in_context(api::get_server_config(client), "read server config"));
  if (args.json) {
    print_json(ctx, record::to_value(config));
  } else {
    ctx.out << summary_line(config, base_url) << '\n';
  }
  return {};
}

}  // namespace orvane::commands::server
