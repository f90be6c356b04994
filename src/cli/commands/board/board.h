// `board list|show|create|update|delete`: agile boards and their settings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/board.h"

namespace orvane::cli {

enum class BoardTemplate { Kanban, Scrum };
enum class SprintsToggle { Enabled, Disabled };

struct BoardListArgs {
  bool json = false;
};
struct BoardShowArgs {
  std::optional<std::string> board;
  bool json = false;
};
struct BoardCreateArgs {
  std::string name;
  std::vector<std::string> projects;
  std::optional<std::string> owner;
  std::optional<BoardTemplate> template_name;
  bool json = false;
};
struct BoardUpdateArgs {
  std::optional<std::string> board;
  std::optional<std::string> name;
  std::optional<std::string> owner;
  std::vector<std::string> projects;
  std::optional<std::string> column_field;
  std::vector<std::string> wip;  // "<COLUMN>=<MIN>:<MAX>", parsed when the command runs
  std::optional<std::string> swimlane_field;
  bool no_swimlanes = false;
  std::optional<SprintsToggle> sprints;
  std::optional<bool> explicit_sprints;
  std::optional<std::string> estimation_field;
  std::optional<std::string> color_coding_field;
  bool color_coding_project = false;
  std::optional<std::string> backlog;
  std::optional<std::string> visible_for;
  std::optional<std::string> updateable_by;
  bool json = false;
};
struct BoardDeleteArgs {
  std::optional<std::string> board;
  bool yes = false;
  bool json = false;
};
// The update record is several times the size of the others, so it lives on the heap.
using BoardCommands =
    std::variant<BoardListArgs, BoardShowArgs, BoardCreateArgs, std::unique_ptr<BoardUpdateArgs>, BoardDeleteArgs>;

}  // namespace orvane::cli

namespace orvane::commands::board {

// One write a dry run shows: "METHOD /path" and its body (null for none).
struct PreviewWrite {
  std::string endpoint;
  json::RawValue payload;
};

// The typed board name unless it is blank, else the configured default board.
Result<std::string> resolve_board(const config::Config& config, const std::optional<std::string>& requested);

Status list(const cli::BoardListArgs& args, const client::Client& client, cli::Context& ctx);
Status show(const cli::BoardShowArgs& args, const config::Config& config, const client::Client& client,
            cli::Context& ctx);
Status create(const cli::BoardCreateArgs& args, const client::Client& client, cli::Context& ctx);
Status update(const cli::BoardUpdateArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx);
Status remove(const cli::BoardDeleteArgs& args, const config::Config& config, const client::Client& client,
              cli::Context& ctx);

void render_boards_table(const std::vector<models::AgileBoard>& boards, cli::Context& ctx);
// True to go on: --yes, or a "y"/"yes" answer. A refusal is false after "Aborted.".
Result<bool> delete_confirmed(const cli::BoardDeleteArgs& args, std::string_view requested, cli::Context& ctx);

// The full settings report of a board; headings are left out under --quiet.
void render_board_settings(const models::AgileBoard& board, cli::Context& ctx);
// A SETTING/VALUE table.
void print_kv(const std::vector<std::pair<std::string, std::string>>& rows, cli::Context& ctx);
void print_table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                 cli::Context& ctx);
// The group's name, or "the projects on the board" when only the project-based flag is set, else "-".
std::string render_permissions(const std::optional<models::UserGroup>& group, std::optional<bool> project_based);

// The preview of a board write: JSON under `json`, else text lines unless
// quiet. A null `resolved` means there is none to show.
Status emit_dry_run_mutation(bool json, std::string_view action, std::string_view board, std::string_view endpoint,
                             const json::Json& payload, const json::Json& resolved,
                             const std::vector<PreviewWrite>& extra_writes, cli::Context& ctx);

struct Family {
  using Args = cli::BoardCommands;
  static constexpr std::string_view name = "board";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::board
