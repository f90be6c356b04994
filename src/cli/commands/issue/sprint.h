// `issue sprint show|set`: which sprints an issue is on, and putting issues
// on one sprint of a board (named, configured, or the board's current one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/sprint.h"

namespace orvane::client {
class Client;
}

namespace orvane::config {
struct Config;
}

namespace orvane::cli {

struct Context;

struct IssueSprintShowArgs {
  std::string issue_id;
  bool json = false;
};
struct IssueSprintSetArgs {
  std::vector<std::string> issue_ids;  // at least one, in command-line order
  std::optional<std::string> board;
  std::optional<std::string> sprint;
  bool json = false;
};
using IssueSprintCommands = std::variant<IssueSprintShowArgs, IssueSprintSetArgs>;

}  // namespace orvane::cli

namespace orvane::commands::issue {

namespace sprint_show {

Status run(cli::IssueSprintShowArgs args, const config::Config& config, cli::Context& ctx);
// "Sprints for issue '{}':" and one marker line per sprint ("  (none)" for none).
void render(cli::Context& ctx, std::string_view issue_id, const std::vector<models::Sprint>& sprints);

}  // namespace sprint_show

namespace sprint_set {

Status run(cli::IssueSprintSetArgs args, const config::Config& config, cli::Context& ctx);
// --board unless blank, else the configured board; untrimmed either way.
Result<std::string> pick_board(const config::Config& config, const std::optional<std::string>& board);
// --sprint unless blank, else the configured default sprint, else the
// board's current sprint (read from the board).
Result<std::string> resolve_sprint(const client::Client& client, const config::Config& config, std::string_view board,
                                   const std::optional<std::string>& sprint, cli::Context& ctx);

}  // namespace sprint_set

namespace sprint {

struct Subcommand {
  using Args = cli::IssueSprintCommands;
  static constexpr std::string_view name = "sprint";
  static grammar::Command command();
  static Status run(Args args, const config::Config& config, cli::Context& ctx);
};

}  // namespace sprint

}  // namespace orvane::commands::issue
