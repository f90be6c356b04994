// `sprint list|current|create|update`: the sprints of one agile board.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/sprint.h"

namespace orvane::cli {

struct SprintListArgs {
  std::optional<std::string> board;
  bool json = false;
};
struct SprintCurrentArgs {
  std::optional<std::string> board;
  bool json = false;
};
struct SprintCreateArgs {
  std::optional<std::string> board;
  std::string name;
  std::optional<std::string> start;  // "YYYY-MM-DD", read when the command runs
  std::optional<std::string> finish;
  bool json = false;
};
struct SprintUpdateArgs {
  std::string sprint;
  std::optional<std::string> board;
  std::optional<std::string> name;
  std::optional<std::string> start;
  std::optional<std::string> finish;
  bool json = false;
};
using SprintCommands = std::variant<SprintListArgs, SprintCurrentArgs, SprintCreateArgs, SprintUpdateArgs>;

}  // namespace orvane::cli

namespace orvane::commands::sprint {

// The board's sprints, or with `current` only the one current now.
Status list(const std::optional<std::string>& board, bool json, bool current, const config::Config& config,
            const client::Client& client, cli::Context& ctx);
Status create(const cli::SprintCreateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx);
Status update(const cli::SprintUpdateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx);

// The heading, then one line per sprint; "* name [current]" for the flagged one.
void render_sprint_list(std::string_view board, const std::vector<models::Sprint>& sprints, cli::Context& ctx);
// The sprint as JSON, or "{verb} sprint '{}' on board '{}'.".
void emit_sprint_result(const models::Sprint& sprint, std::string_view board, bool json, std::string_view verb,
                        cli::Context& ctx);

struct Family {
  using Args = cli::SprintCommands;
  static constexpr std::string_view name = "sprint";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::sprint
