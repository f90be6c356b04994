#include "cli/commands/sprint/sprint.h"

#include "cli/commands/shared_args.h"

namespace orvane::commands::sprint {

using grammar::Arg;

namespace {

Arg board_option() {
  return Arg("board").long_name("board").value_name("BOARD").help("Board name (defaults to the `board` config value)");
}
Arg date_option(std::string id, std::string help) {
  std::string value_name = id == "start" ? "START" : "FINISH";
  std::string long_name = id;
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("list")
                     .about("List sprints on a board")
                     .arg(board_option().into(&cli::SprintListArgs::board))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::SprintListArgs::json)));
  cmd.subcommand(grammar::Command("current")
                     .about("Show the current sprint on a board")
                     .arg(board_option().into(&cli::SprintCurrentArgs::board))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::SprintCurrentArgs::json)));
  cmd.subcommand(
      grammar::Command("create")
          .about("Create a new sprint on a board")
          .arg(board_option().into(&cli::SprintCreateArgs::board))
          .arg(Arg("name")
                   .long_name("name")
                   .value_name("NAME")
                   .required()
                   .help("Name of the new sprint")
                   .into(&cli::SprintCreateArgs::name))
          .arg(date_option("start", "Start date as `YYYY-MM-DD` UTC. Optional").into(&cli::SprintCreateArgs::start))
          .arg(date_option("finish", "Finish date as `YYYY-MM-DD` UTC. Optional").into(&cli::SprintCreateArgs::finish))
          .arg(json_flag("Emit JSON instead of a status line").into(&cli::SprintCreateArgs::json)));
  cmd.subcommand(
      grammar::Command("update")
          .about("Update an existing sprint (rename and / or change dates)")
          .arg(Arg("sprint")
                   .value_name("SPRINT")
                   .required()
                   .help("Existing sprint name on the board")
                   .into(&cli::SprintUpdateArgs::sprint))
          .arg(board_option().into(&cli::SprintUpdateArgs::board))
          .arg(Arg("name")
                   .long_name("name")
                   .value_name("NAME")
                   .help("New name to rename the sprint to")
                   .into(&cli::SprintUpdateArgs::name))
          .arg(date_option("start", "New start date as `YYYY-MM-DD` UTC").into(&cli::SprintUpdateArgs::start))
          .arg(date_option("finish", "New finish date as `YYYY-MM-DD` UTC").into(&cli::SprintUpdateArgs::finish))
          .arg(json_flag("Emit JSON instead of a status line").into(&cli::SprintUpdateArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage sprints");
  return cmd;
}

Status Family::run(Args commands, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(ctx));
  const config::Config& cfg = connection.active.config;
  const client::Client& client = connection.client;
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::SprintListArgs>) {
          return list(a.board, a.json, false, cfg, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::SprintCurrentArgs>) {
          return list(a.board, a.json, true, cfg, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::SprintCreateArgs>) {
          return create(a, cfg, client, ctx);
        } else {
          return update(a, cfg, client, ctx);
        }
      },
      commands);
}

}  // namespace orvane::commands::sprint
