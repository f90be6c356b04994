/*
 * Builds the grammar of the `sprint` group and hands a parsed command to the show or set handler.
 * Each argument is bound through `into` to a field of its own sub-command's record, and run picks
 * the handler by the record type that the variant holds. The handler's Status goes back to the
 * caller as it is.
 */
#include "cli/commands/issue/sprint.h"

#include "cli/commands/shared_args.h"

namespace orvane::commands::issue::sprint {

using grammar::Arg;

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Show or update sprint membership for an issue");
  cmd.subcommand(grammar::Command("show")
                     .about("Show sprints an issue belongs to")
                     .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueSprintShowArgs::issue_id))
                     .arg(json_flag("Emit JSON instead of a marker-list").into(&cli::IssueSprintShowArgs::json)));
  cmd.subcommand(
      grammar::Command("set")
          .about("Assign one or more issues to a sprint")
          .arg(Arg("issue_ids").value_name("ISSUE_IDS").required().append().into(&cli::IssueSprintSetArgs::issue_ids))
          .arg(Arg("board")
                   .long_name("board")
                   .value_name("BOARD")
                   .help("Board name (defaults to the `board` config value)")
                   .into(&cli::IssueSprintSetArgs::board))
          .arg(Arg("sprint")
                   .long_name("sprint")
                   .value_name("SPRINT")
                   .help("Sprint name (defaults to `default_sprint` config, then the board's current sprint)")
                   .into(&cli::IssueSprintSetArgs::sprint))
          .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
                   .into(&cli::IssueSprintSetArgs::json)));
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // get_if yields null when the other record is held, so a set command falls through to the next
  // statement. Selecting by type needs the two records to stay distinct types.
  if (auto* show = std::get_if<cli::IssueSprintShowArgs>(&args)) return sprint_show::run(std::move(*show), config, ctx);
  // std::get throws on any alternative but the set record, so a further sub-command needs its own
  // branch above this line.
  return sprint_set::run(std::get<cli::IssueSprintSetArgs>(std::move(args)), config, ctx);
}

}  // namespace orvane::commands::issue::sprint
