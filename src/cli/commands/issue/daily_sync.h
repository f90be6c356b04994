// `issue daily-sync`: work item, comment and state change in one call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"

namespace orvane::cli {

struct IssueDailySyncArgs {
  std::string issue_id;
  // Absent and zero mean the same to run(), which turns both into 0; the dry run then prints no
  // work line.
  std::optional<std::uint32_t> minutes;
  std::optional<std::string> comment;
  std::optional<std::string> state;
  // Text for the logged minutes. When it is empty the dry run shows the comment in its place.
  std::optional<std::string> work;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::daily_sync {

struct Subcommand {
  using Args = cli::IssueDailySyncArgs;
  static constexpr std::string_view name = "daily-sync";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::daily_sync
