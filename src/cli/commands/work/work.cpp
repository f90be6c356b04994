/*
 * Builds the grammar of the `work` family and runs the sub-command that was chosen. Each argument
 * in command is bound to a member of its sub-command's own record, and run receives one of those
 * records in a variant. The record's type alone then decides which function is called, after the
 * active configuration has loaded.
 */
#include "cli/commands/work/work.h"

#include "cli/commands/shared_args.h"
#include "cli/context.h"

namespace orvane::commands::work {

using grammar::Arg;

namespace {

constexpr std::string_view kEnvelopeHelp = "Emit a JSON envelope describing the action instead of a status line";

// Returned without a binding, because each sub-command has to bind it to the issue_id of its own
// record.
Arg issue_positional() { return Arg("issue_id").value_name("ISSUE_ID").required(); }

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  // The sub-commands are added in the order of Subcommands in work.h: add, check, list, delete.
  // Keep the two in step, since that list is documented as the order of help and completion.
  cmd.subcommand(
      grammar::Command("add")
          .about("Log a work item")
          .arg(issue_positional().into(&cli::WorkAddArgs::issue_id))
          .arg(Arg("minutes").value_name("MINUTES").required().u32().into(&cli::WorkAddArgs::minutes))
          .arg(Arg("description").value_name("DESCRIPTION").required().append().into(&cli::WorkAddArgs::description))
          .arg(json_flag(kEnvelopeHelp).into(&cli::WorkAddArgs::json)));
  cmd.subcommand(grammar::Command("check")
                     .about("List issues with no work logged today (or `--date`)")
                     .arg(Arg("date")
                              .long_name("date")
                              .value_name("DATE")
                              .help("Date to check (YYYY-MM-DD, UTC). Defaults to today")
                              .into(&cli::WorkCheckArgs::date))
                     .arg(json_flag("Emit JSON instead of a marker-list").into(&cli::WorkCheckArgs::json)));
  cmd.subcommand(grammar::Command("list")
                     .about("Show work-item history for a single issue")
                     .arg(issue_positional().into(&cli::WorkListArgs::issue_id))
                     .arg(json_flag("Emit JSON instead of a table").into(&cli::WorkListArgs::json)));
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete a work item by id")
                     .arg(issue_positional().into(&cli::WorkDeleteArgs::issue_id))
                     .arg(Arg("work_id").value_name("WORK_ID").required().into(&cli::WorkDeleteArgs::work_id))
                     .arg(Arg("yes")
                              .short_name('y')
                              .long_name("yes")
                              .flag()
                              .help("Skip the confirmation prompt")
                              .into(&cli::WorkDeleteArgs::yes))
                     .arg(json_flag(kEnvelopeHelp).into(&cli::WorkDeleteArgs::json)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage work items");
  return cmd;
}

Status Family::run(Args commands, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, ctx.active_config());
  // Refers into the local `active`, which therefore has to stay alive until the visit returns.
  const config::Config& cfg = active.config;
  return std::visit(
      [&](const auto& a) -> Status {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, cli::WorkAddArgs>) {
          return add::run(a, cfg, ctx);
        } else if constexpr (std::is_same_v<A, cli::WorkCheckArgs>) {
          return check::run(a, cfg, ctx);
        } else if constexpr (std::is_same_v<A, cli::WorkListArgs>) {
          return list::run(a, cfg, ctx);
        } else {
          // Takes whatever record the tests above did not match, which is WorkDeleteArgs for the
          // four listed sub-commands. A further sub-command needs its own branch before this one.
          return delete_item::run(a, cfg, ctx);
        }
      },
      commands);
}

}  // namespace orvane::commands::work
