// What the `board` sub-commands share: their common arguments, the default
// board, the settings report and the preview of a write.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/shared_args.h"
#include "cli/commands/subcommand_list.h"
#include "client/models/board.h"

namespace orvane::commands::board {

inline constexpr std::string_view kBoardHelp = "Board name (defaults to the `board` config value)";
inline constexpr std::string_view kJsonHelp = "Emit JSON instead of a table";

// The optional board name as a positional, bound to `T::board`.
template <class T>
grammar::Arg board_positional() {
  return grammar::Arg("board").value_name("BOARD").help(std::string(kBoardHelp)).into(&T::board);
}
// --json, bound to `T::json`.
template <class T>
grammar::Arg json_flag(std::string_view help = kJsonHelp) {
  return commands::json_flag(help).into(&T::json);
}
// One write a dry run shows: "METHOD /path" and its body (null for none).
struct PreviewWrite {
  std::string endpoint;
  json::RawValue payload;
};

// The typed board name unless it is blank, else the configured default board.
Result<std::string> resolve_board(const config::Config& config, const std::optional<std::string>& requested);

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

}  // namespace orvane::commands::board
