#include "cli/commands/issue/sprint.h"

namespace orvane::commands::issue::sprint {

using grammar::Arg;

grammar::Command Subcommand::command() {
  grammar::Command cmd{std::string(name)};
  cmd.about("Show or update sprint membership for an issue");
  cmd.subcommand(grammar::Command("show")
                     .about("Show sprints an issue belongs to")
                     .arg(Arg("issue_id").value_name("ISSUE_ID").required())
                     .arg(Arg("json").long_name("json").flag().help("Emit JSON instead of a marker-list")));
  cmd.subcommand(
      grammar::Command("set")
          .about("Assign one or more issues to a sprint")
          .arg(Arg("issue_ids").value_name("ISSUE_IDS").required().append())
          .arg(Arg("board").long_name("board").value_name("BOARD").help(
              "Board name (defaults to the `board` config value)"))
          .arg(Arg("sprint").long_name("sprint").value_name("SPRINT").help(
              "Sprint name (defaults to `default_sprint` config, then the board's current sprint)"))
          .arg(Arg("json").long_name("json").flag().help(
              "Emit a JSON envelope describing the action instead of a status line")));
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Result<Subcommand::Args> Subcommand::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (matches.subcommand_name() == "show") {
    cli::IssueSprintShowArgs args;
    ORVANE_TRY_ASSIGN(args.issue_id, sub->get_required("issue_id"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (matches.subcommand_name() == "set") {
    cli::IssueSprintSetArgs args;
    ORVANE_TRY_ASSIGN(args.issue_ids, sub->get_many("issue_ids"));
    ORVANE_TRY_ASSIGN(args.board, sub->get_one("board"));
    ORVANE_TRY_ASSIGN(args.sprint, sub->get_one("sprint"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  if (auto* show = std::get_if<cli::IssueSprintShowArgs>(&args)) return sprint_show::run(std::move(*show), config, ctx);
  return sprint_set::run(std::get<cli::IssueSprintSetArgs>(std::move(args)), config, ctx);
}

}  // namespace orvane::commands::issue::sprint
