#include "cli/commands/board/board.h"

#include "base/text.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"

namespace orvane::commands::board {

using grammar::Arg;

namespace {

constexpr std::string_view kBoardHelp = "Board name (defaults to the `board` config value)";
constexpr std::string_view kJsonHelp = "Emit JSON instead of a table";

template <class T>
Arg board_positional() {
  return Arg("board").value_name("BOARD").help(std::string(kBoardHelp)).into(&T::board);
}
template <class T>
Arg json_flag(std::string_view help = kJsonHelp) {
  return commands::json_flag(help).into(&T::json);
}
Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
  return Arg(std::move(id)).long_name(std::move(long_name)).value_name(std::move(value_name)).help(std::move(help));
}

grammar::Command update_command() {
  using U = cli::BoardUpdateArgs;
  grammar::Command cmd("update");
  cmd.about("Change the settings of an agile board")
      .long_about(
          "Change the settings of an agile board\n\nEvery writable setting of the board has an option of its own; "
          "settings whose options are not given are left as they are.");
  cmd.arg(board_positional<U>());
  cmd.arg(text_option("name", "name", "NAME", "Rename the board").into(&U::name));
  cmd.arg(text_option("owner", "owner", "OWNER", "Login of the new board owner").into(&U::owner));
  cmd.arg(text_option("projects", "project", "PROJECTS",
                      "Short name of a project the board draws from. Repeatable, and replaces the board's project "
                      "set rather than adding to it")
              .append()
              .into(&U::projects));
  cmd.arg(text_option("column_field", "column-field", "COLUMN_FIELD",
                      "Name of the custom field whose values become the board's columns")
              .into(&U::column_field));
  cmd.arg(text_option("wip", "wip", "WIP",
                      "Work-in-progress limit as `<COLUMN>=<MIN>:<MAX>`. Either bound may be empty (`Doing=:5`); "
                      "omitting both (`Doing=:`) clears the limit. Repeatable")
              .append()
              .into(&U::wip));
  cmd.arg(text_option("swimlane_field", "swimlane-field", "SWIMLANE_FIELD",
                      "Name of the custom field the swimlanes group by")
              .conflicts_with("no_swimlanes")
              .into(&U::swimlane_field));
  cmd.arg(Arg("no_swimlanes")
              .long_name("no-swimlanes")
              .flag()
              .conflicts_with("swimlane_field")
              .help("Turn swimlanes off")
              .into(&U::no_swimlanes));
  cmd.arg(
      text_option("sprints", "sprints", "SPRINTS", "Whether the board runs sprints")
          .into(&U::sprints, {{"enabled", cli::SprintsToggle::Enabled}, {"disabled", cli::SprintsToggle::Disabled}}));
  cmd.arg(text_option("explicit_sprints", "explicit-sprints", "EXPLICIT_SPRINTS",
                      "Whether the board's sprint is populated from an explicit query")
              .boolean()
              .into(&U::explicit_sprints));
  cmd.arg(text_option("estimation_field", "estimation-field", "ESTIMATION_FIELD",
                      "Name of the custom field cards are estimated in")
              .into(&U::estimation_field));
  cmd.arg(text_option("color_coding_field", "color-coding-field", "COLOR_CODING_FIELD",
                      "Name of the custom field whose per-value colours the cards take")
              .conflicts_with("color_coding_project")
              .into(&U::color_coding_field));
  cmd.arg(Arg("color_coding_project")
              .long_name("color-coding-project")
              .flag()
              .conflicts_with("color_coding_field")
              .help("Colour cards by their project instead of by a field")
              .into(&U::color_coding_project));
  cmd.arg(text_option("backlog", "backlog", "BACKLOG", "Name of the saved search the backlog reads from")
              .into(&U::backlog));
  cmd.arg(text_option("visible_for", "visible-for", "VISIBLE_FOR", "Name of the group the board is visible to")
              .into(&U::visible_for));
  cmd.arg(
      text_option("updateable_by", "updateable-by", "UPDATEABLE_BY", "Name of the group allowed to change the board")
          .into(&U::updateable_by));
  cmd.arg(json_flag<U>());
  return cmd;
}

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("list").about("List agile boards").arg(json_flag<cli::BoardListArgs>()));
  cmd.subcommand(grammar::Command("show")
                     .about("Show the full settings of one agile board")
                     .arg(board_positional<cli::BoardShowArgs>())
                     .arg(json_flag<cli::BoardShowArgs>()));
  using C = cli::BoardCreateArgs;
  cmd.subcommand(
      grammar::Command("create")
          .about("Create an agile board")
          .arg(Arg("name").value_name("NAME").required().help("Name of the new board").into(&C::name))
          .arg(text_option("projects", "project", "PROJECTS",
                           "Short name of a project the board draws from. Repeatable, and required: a board with no "
                           "project has nothing to show")
                   .append()
                   .required()
                   .into(&C::projects))
          .arg(text_option("owner", "owner", "OWNER",
                           "Login of the board owner (default: the account the token belongs to)")
                   .into(&C::owner))
          .arg(text_option("template_name", "template", "TEMPLATE",
                           "Board template to pre-populate the columns and sprints from")
                   .into(&C::template_name,
                         {{"kanban", cli::BoardTemplate::Kanban}, {"scrum", cli::BoardTemplate::Scrum}}))
          .arg(json_flag<C>()));
  cmd.subcommand(update_command());
  using D = cli::BoardDeleteArgs;
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete an agile board")
                     .arg(board_positional<D>())
                     .arg(Arg("yes").long_name("yes").flag().help("Skip the confirmation prompt").into(&D::yes))
                     .arg(json_flag<D>("Emit JSON instead of a one-line confirmation")));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage agile boards");
  return cmd;
}

Status Family::run(Args commands, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(active.config));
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

Result<std::string> resolve_board(const config::Config& config, const std::optional<std::string>& requested) {
  if (requested && !text::trim(*requested).empty()) return *requested;
  if (!config.board_name.empty()) return config.board_name;
  return fail(
      "no board specified: name the board (`--board <name>` where the command takes a flag) or set a default with "
      "`config set board <name>`");
}

}  // namespace orvane::commands::board
