// `server version`: the version and build YouTrack reports for itself.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "client/models/server.h"

namespace orvane::cli {

struct Context;

struct ServerVersionArgs {
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands {
struct Connection;
}

namespace orvane::commands::server {

// "YouTrack {version} (build {build}) at {url}", leaving out what is missing.
std::string summary_line(const models::ServerConfig& config, std::string_view base_url);

namespace version {

struct Subcommand {
  using Args = cli::ServerVersionArgs;
  static constexpr std::string_view name = "version";
  static grammar::Command command();
  static Status run(Args args, const Connection& connection, cli::Context& ctx);
};

}  // namespace version

}  // namespace orvane::commands::server
