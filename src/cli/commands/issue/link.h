// `issue link` and `issue unlink`: one command text sent to the source
// issue, its verb resolved from whatever the user calls the link type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"
#include "client/models/link.h"

namespace orvane::cli {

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

struct Subcommand {
  using Args = cli::IssueLinkArgs;
  static constexpr std::string_view name = "link";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

struct UnlinkSubcommand {
  using Args = cli::IssueLinkArgs;
  static constexpr std::string_view name = "unlink";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::link
