/*
 * Looks up which board is meant from the optional argument and the configuration, fetches it, and
 * prints it either as JSON or as rendered settings. Each step runs only if the one before it
 * succeeded.
 */
#include "cli/commands/board/show.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "cli/commands/board/shared.h"
#include "cli/commands/common.h"
#include "client/api/boards.h"

namespace orvane::commands::board::show {

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Show the full settings of one agile board")
      .arg(board_positional<Args>())
      .arg(json_flag<Args>());
}

Status Subcommand::run(Args args, const config::Config& config, const client::Client& client, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(std::string name, resolve_board(config, args.board));
  // in_context puts this phrase, with the resolved name, on a failed request, so the user sees
  // which board could not be read.
  ORVANE_TRY_ASSIGN(auto board,
                    in_context(api::get_board(client, name), fmt::format("read the settings of board '{}'", name)));
  if (args.json) {
    print_json(ctx, record::to_value(board));
  } else {
    render_board_settings(board, ctx);
  }
  return {};
}

}  // namespace orvane::commands::board::show
