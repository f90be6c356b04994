#include "cli/commands/board/board.h"

#include "base/text.h"

namespace orvane::commands::board {

using grammar::Arg;

namespace {

constexpr std::string_view kBoardHelp = "Board name (defaults to the `board` config value)";
constexpr std::string_view kJsonHelp = "Emit JSON instead of a table";

Arg board_positional() { return Arg("board").value_name("BOARD").help(std::string(kBoardHelp)); }
Arg json_flag(std::string_view help = kJsonHelp) {
  return Arg("json").long_name("json").flag().help(std::string(help));
}
Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

grammar::Command update_command() {
  grammar::Command cmd("update");
  cmd.about("Change the settings of an agile board")
      .long_about(
          "Change the settings of an agile board\n\nEvery writable setting of the board has an option of its own; "
          "settings whose options are not given are left as they are.");
  cmd.arg(board_positional());
  cmd.arg(text_option("name", "name", "NAME", "Rename the board"));
  cmd.arg(text_option("owner", "owner", "OWNER", "Login of the new board owner"));
  cmd.arg(text_option("projects", "project", "PROJECTS",
                      "Short name of a project the board draws from. Repeatable, and replaces the board's project "
                      "set rather than adding to it")
              .append());
  cmd.arg(text_option("column_field", "column-field", "COLUMN_FIELD",
                      "Name of the custom field whose values become the board's columns"));
  cmd.arg(text_option("wip", "wip", "WIP",
                      "Work-in-progress limit as `<COLUMN>=<MIN>:<MAX>`. Either bound may be empty (`Doing=:5`); "
                      "omitting both (`Doing=:`) clears the limit. Repeatable")
              .append());
  cmd.arg(text_option("swimlane_field", "swimlane-field", "SWIMLANE_FIELD",
                      "Name of the custom field the swimlanes group by")
              .conflicts_with("no_swimlanes"));
  cmd.arg(
      Arg("no_swimlanes").long_name("no-swimlanes").flag().conflicts_with("swimlane_field").help("Turn swimlanes off"));
  cmd.arg(text_option("sprints", "sprints", "SPRINTS", "Whether the board runs sprints")
              .values({{"enabled", ""}, {"disabled", ""}}));
  cmd.arg(text_option("explicit_sprints", "explicit-sprints", "EXPLICIT_SPRINTS",
                      "Whether the board's sprint is populated from an explicit query")
              .boolean());
  cmd.arg(text_option("estimation_field", "estimation-field", "ESTIMATION_FIELD",
                      "Name of the custom field cards are estimated in"));
  cmd.arg(text_option("color_coding_field", "color-coding-field", "COLOR_CODING_FIELD",
                      "Name of the custom field whose per-value colours the cards take")
              .conflicts_with("color_coding_project"));
  cmd.arg(Arg("color_coding_project")
              .long_name("color-coding-project")
              .flag()
              .conflicts_with("color_coding_field")
              .help("Colour cards by their project instead of by a field"));
  cmd.arg(text_option("backlog", "backlog", "BACKLOG", "Name of the saved search the backlog reads from"));
  cmd.arg(text_option("visible_for", "visible-for", "VISIBLE_FOR", "Name of the group the board is visible to"));
  cmd.arg(
      text_option("updateable_by", "updateable-by", "UPDATEABLE_BY", "Name of the group allowed to change the board"));
  cmd.arg(json_flag());
  return cmd;
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("list").about("List agile boards").arg(json_flag()));
  cmd.subcommand(grammar::Command("show")
                     .about("Show the full settings of one agile board")
                     .arg(board_positional())
                     .arg(json_flag()));
  cmd.subcommand(
      grammar::Command("create")
          .about("Create an agile board")
          .arg(Arg("name").value_name("NAME").required().help("Name of the new board"))
          .arg(text_option("projects", "project", "PROJECTS",
                           "Short name of a project the board draws from. Repeatable, and required: a board with no "
                           "project has nothing to show")
                   .append()
                   .required())
          .arg(text_option("owner", "owner", "OWNER",
                           "Login of the board owner (default: the account the token belongs to)"))
          .arg(text_option("template_name", "template", "TEMPLATE",
                           "Board template to pre-populate the columns and sprints from")
                   .values({{"kanban", ""}, {"scrum", ""}}))
          .arg(json_flag()));
  cmd.subcommand(update_command());
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete an agile board")
                     .arg(board_positional())
                     .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt"))
                     .arg(json_flag("Emit JSON instead of a one-line confirmation")));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage agile boards");
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  const std::string& which = matches.subcommand_name();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (which == "list") {
    cli::BoardListArgs args;
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "show") {
    cli::BoardShowArgs args;
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "create") {
    cli::BoardCreateArgs args;
    ORVANE_TRY_ASSIGN(args.name, sub->get_required("name"));
    ORVANE_TRY_ASSIGN(args.projects, sub->get_many("projects"));
    ORVANE_TRY_ASSIGN(args.owner, sub->get_one("owner"));
    ORVANE_TRY_ASSIGN(auto template_name, sub->get_one("template_name"));
    if (template_name)
      args.template_name = *template_name == "scrum" ? cli::BoardTemplate::Scrum : cli::BoardTemplate::Kanban;
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "update") {
    ORVANE_TRY_ASSIGN(auto args, cli::BoardUpdateArgs::from_matches(*sub));
    return Args(std::make_unique<cli::BoardUpdateArgs>(std::move(args)));
  }
  if (which == "delete") {
    cli::BoardDeleteArgs args;
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.yes, sub->get_flag("yes"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status run(cli::BoardCommands commands, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, load_config(config, instance));
  ORVANE_TRY_ASSIGN(client::Client client, client::Client::from_config(active.config));
  const config::Config& cfg = active.config;
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::BoardListArgs>) {
          return list(a, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::BoardShowArgs>) {
          return show(a, cfg, client, ctx);
        } else if constexpr (std::is_same_v<A, cli::BoardCreateArgs>) {
          return create(a, client, ctx);
        } else if constexpr (std::is_same_v<A, std::unique_ptr<cli::BoardUpdateArgs>>) {
          return update(*a, cfg, client, ctx);
        } else {
          return remove(a, cfg, client, ctx);
        }
      },
      commands);
}

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return board::run(std::move(args), config, instance, ctx);
}

Result<std::string> resolve_board(const config::Config& config, const std::optional<std::string>& requested) {
  if (requested && !text::trim(*requested).empty()) return *requested;
  if (!config.board_name.empty()) return config.board_name;
  return fail(
      "no board specified: name the board (`--board <name>` where the command takes a flag) or set a default with "
      "`config set board <name>`");
}

}  // namespace orvane::commands::board

namespace orvane::cli {
namespace {

Result<std::optional<SprintsToggle>> sprints_toggle(const grammar::Matches& m) {
  auto word = m.get_one("sprints");
  if (!word) return std::unexpected(std::move(word).error());
  if (!word->has_value()) return std::optional<SprintsToggle>();
  return std::optional<SprintsToggle>(**word == "disabled" ? SprintsToggle::Disabled : SprintsToggle::Enabled);
}

}  // namespace

Result<BoardUpdateArgs> BoardUpdateArgs::from_matches(const grammar::Matches& m) {
  BoardUpdateArgs args;
  ORVANE_TRY_ASSIGN(args.board, m.get_one("board"));
  ORVANE_TRY_ASSIGN(args.name, m.get_one("name"));
  ORVANE_TRY_ASSIGN(args.owner, m.get_one("owner"));
  ORVANE_TRY_ASSIGN(args.projects, m.get_many("projects"));
  ORVANE_TRY_ASSIGN(args.column_field, m.get_one("column_field"));
  ORVANE_TRY_ASSIGN(args.wip, m.get_many("wip"));
  ORVANE_TRY_ASSIGN(args.swimlane_field, m.get_one("swimlane_field"));
  ORVANE_TRY_ASSIGN(args.no_swimlanes, m.get_flag("no_swimlanes"));
  ORVANE_TRY_ASSIGN(args.sprints, sprints_toggle(m));
  ORVANE_TRY_ASSIGN(args.explicit_sprints, m.get_bool("explicit_sprints"));
  ORVANE_TRY_ASSIGN(args.estimation_field, m.get_one("estimation_field"));
  ORVANE_TRY_ASSIGN(args.color_coding_field, m.get_one("color_coding_field"));
  ORVANE_TRY_ASSIGN(args.color_coding_project, m.get_flag("color_coding_project"));
  ORVANE_TRY_ASSIGN(args.backlog, m.get_one("backlog"));
  ORVANE_TRY_ASSIGN(args.visible_for, m.get_one("visible_for"));
  ORVANE_TRY_ASSIGN(args.updateable_by, m.get_one("updateable_by"));
  ORVANE_TRY_ASSIGN(args.json, m.get_flag("json"));
  return args;
}

}  // namespace orvane::cli
