// `issue link` and `issue unlink`: one command text sent to the source
// issue, its verb resolved from whatever the user calls the link type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/link.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct IssueLinkArgs {
  std::string issue_id;
  std::string link_type = "relates";  // trimmed for matching only
  std::string target_id;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::link {

// Every direction name of every type first (ASCII case folded), then the
// type names; the verb as the server stores it.
Result<std::string> resolve_link_verb(std::string_view link_type, const std::vector<models::IssueLinkType>& types);

Status run_link(cli::IssueLinkArgs args, const config::Config& config, bool unlink, cli::Context& ctx);
Status run_link_inner(cli::IssueLinkArgs args, const config::Config& config, bool unlink, cli::Context& ctx);

struct Subcommand {
  using Args = cli::IssueLinkArgs;
  static constexpr std::string_view name = "link";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return run_link(std::move(args), config, false, ctx);
  }
};

struct UnlinkSubcommand {
  using Args = cli::IssueLinkArgs;
  static constexpr std::string_view name = "unlink";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return run_link(std::move(args), config, true, ctx);
  }
};

}  // namespace orvane::commands::issue::link
