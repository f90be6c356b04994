// `server version`: what YouTrack says about itself.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/server.h"

namespace orvane::cli {

struct ServerVersionArgs {
  bool json = false;
};
using ServerCommands = std::variant<ServerVersionArgs>;

}  // namespace orvane::cli

namespace orvane::commands::server {

Status version(const cli::ServerVersionArgs& args, const client::Client& client, std::string_view base_url,
               cli::Context& ctx);

// "YouTrack {version} (build {build}) at {url}", leaving out what is missing.
std::string summary_line(const models::ServerConfig& config, std::string_view base_url);

struct Family {
  using Args = cli::ServerCommands;
  static constexpr std::string_view name = "server";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::server
