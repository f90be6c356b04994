// `issue history`: an issue's activity stream, narrowed by category and a
// window of UTC days, as padded rows or the JSON array of the records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/subcommand_list.h"
#include "cli/grammar/command.h"
#include "client/models/activity.h"

namespace orvane::cli {

struct IssueHistoryArgs {
  std::string issue_id;
  std::vector<std::string> categories;  // empty: the default set
  std::optional<std::string> since;     // YYYY-MM-DD, inclusive
  std::optional<std::string> until;     // YYYY-MM-DD, exclusive
  std::size_t limit = 100;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::issue::history {

// One line for an added or removed value: "-" for nothing, else at most 60 bytes.
std::string summarize(const json::Json& value);

struct Subcommand {
  using Args = cli::IssueHistoryArgs;
  static constexpr std::string_view name = "history";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace orvane::commands::issue::history
