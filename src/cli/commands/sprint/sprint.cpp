#include "cli/commands/sprint/sprint.h"

namespace orvane::commands::sprint {

using grammar::Arg;

namespace {

Arg board_option() {
  return Arg("board").long_name("board").value_name("BOARD").help("Board name (defaults to the `board` config value)");
}
Arg json_flag(std::string help) { return Arg("json").long_name("json").flag().help(std::move(help)); }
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
                     .arg(board_option())
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("current")
                     .about("Show the current sprint on a board")
                     .arg(board_option())
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("create")
                     .about("Create a new sprint on a board")
                     .arg(board_option())
                     .arg(Arg("name").long_name("name").value_name("NAME").required().help("Name of the new sprint"))
                     .arg(date_option("start", "Start date as `YYYY-MM-DD` UTC. Optional"))
                     .arg(date_option("finish", "Finish date as `YYYY-MM-DD` UTC. Optional"))
                     .arg(json_flag("Emit JSON instead of a status line")));
  cmd.subcommand(grammar::Command("update")
                     .about("Update an existing sprint (rename and / or change dates)")
                     .arg(Arg("sprint").value_name("SPRINT").required().help("Existing sprint name on the board"))
                     .arg(board_option())
                     .arg(Arg("name").long_name("name").value_name("NAME").help("New name to rename the sprint to"))
                     .arg(date_option("start", "New start date as `YYYY-MM-DD` UTC"))
                     .arg(date_option("finish", "New finish date as `YYYY-MM-DD` UTC"))
                     .arg(json_flag("Emit JSON instead of a status line")));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage sprints");
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  const std::string& which = matches.subcommand_name();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (which == "list") {
    cli::SprintListArgs args;
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "current") {
    cli::SprintCurrentArgs args;
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "create") {
    cli::SprintCreateArgs args;
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.name, sub->get_required("name"));
    ORVANE_TRY_ASSIGN(args.start, sub->get_one("start"));
    ORVANE_TRY_ASSIGN(args.finish, sub->get_one("finish"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "update") {
    cli::SprintUpdateArgs args;
    ORVANE_TRY_ASSIGN(args.sprint, sub->get_required("sprint"));
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.name, sub->get_one("name"));
    ORVANE_TRY_ASSIGN(args.start, sub->get_one("start"));
    ORVANE_TRY_ASSIGN(args.finish, sub->get_one("finish"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status run(const cli::SprintCommands& commands, const ConfigPath& config, const InstanceName& instance,
           cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(Connection connection, connect(config, instance));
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

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return sprint::run(args, config, instance, ctx);
}

}  // namespace orvane::commands::sprint
