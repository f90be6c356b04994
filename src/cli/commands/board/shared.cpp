/*
 * Picks the board a command acts on: a typed name, then the configured default, else an error.
 */
#include "cli/commands/board/shared.h"

#include "base/text.h"
#include "config_store/config.h"

namespace orvane::commands::board {

Result<std::string> resolve_board(const config::Config& config, const std::optional<std::string>& requested) {
  // Trimming only tests for blankness; the name is returned as typed.
  if (requested && !text::trim(*requested).empty()) return *requested;
  if (!config.board_name.empty()) return config.board_name;
  return fail(
      "no board specified: name the board (`--board <name>` where the command takes a flag) or set a default with "
      "`config set board <name>`");
}

}  // namespace orvane::commands::board
