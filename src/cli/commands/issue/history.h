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
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/activity.h"

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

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

// The categories read when none is asked for: the server refuses an empty filter.
const std::vector<std::string>& default_categories();

Status run(cli::IssueHistoryArgs args, const config::Config& config, cli::Context& ctx);
void render(cli::Context& ctx, std::string_view issue_id, const std::vector<models::Activity>& activities);
// One line for an added or removed value: "-" for nothing, else at most 60 bytes.
std::string summarize(const json::Json& value);
// A value's name-like member, else its presentation; not shortened.
std::string summarize_one(const json::Json& value);

struct Subcommand {
  using Args = cli::IssueHistoryArgs;
  static constexpr std::string_view name = "history";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx) {
    return history::run(std::move(args), config, ctx);
  }
};

}  // namespace orvane::commands::issue::history
