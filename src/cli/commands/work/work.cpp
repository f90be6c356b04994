#include "cli/commands/work/work.h"

namespace orvane::commands::work {

using grammar::Arg;

namespace {

constexpr std::string_view kEnvelopeHelp = "Emit a JSON envelope describing the action instead of a status line";

Arg json_flag(std::string_view help) { return Arg("json").long_name("json").flag().help(std::string(help)); }
Arg issue_positional() { return Arg("issue_id").value_name("ISSUE_ID").required(); }

}  // namespace

grammar::Command Family::command() {
  grammar::Command cmd{std::string(name)};
  cmd.subcommand(grammar::Command("add")
                     .about("Log a work item")
                     .arg(issue_positional())
                     .arg(Arg("minutes").value_name("MINUTES").required().u32())
                     .arg(Arg("description").value_name("DESCRIPTION").required().append())
                     .arg(json_flag(kEnvelopeHelp)));
  cmd.subcommand(grammar::Command("check")
                     .about("List issues with no work logged today (or `--date`)")
                     .arg(Arg("date").long_name("date").value_name("DATE").help(
                         "Date to check (YYYY-MM-DD, UTC). Defaults to today"))
                     .arg(json_flag("Emit JSON instead of a marker-list")));
  cmd.subcommand(grammar::Command("list")
                     .about("Show work-item history for a single issue")
                     .arg(issue_positional())
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(grammar::Command("delete")
                     .about("Delete a work item by id")
                     .arg(issue_positional())
                     .arg(Arg("work_id").value_name("WORK_ID").required())
                     .arg(Arg("yes").short_name('y').long_name("yes").flag().help("Skip the confirmation prompt"))
                     .arg(json_flag(kEnvelopeHelp)));
  cmd.subcommand_required().help_when_empty();
  cmd.about("Manage work items");
  return cmd;
}

Result<Family::Args> Family::from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  const std::string& which = matches.subcommand_name();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  if (which == "add") {
    cli::WorkAddArgs args;
    ORVANE_TRY_ASSIGN(args.issue_id, sub->get_required("issue_id"));
    ORVANE_TRY_ASSIGN(auto minutes, sub->get_u32("minutes"));
    if (!minutes) return fail("the following required argument was not provided: minutes");
    args.minutes = *minutes;
    ORVANE_TRY_ASSIGN(args.description, sub->get_many("description"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "check") {
    cli::WorkCheckArgs args;
    ORVANE_TRY_ASSIGN(args.date, sub->get_one("date"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "list") {
    cli::WorkListArgs args;
    ORVANE_TRY_ASSIGN(args.issue_id, sub->get_required("issue_id"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "delete") {
    cli::WorkDeleteArgs args;
    ORVANE_TRY_ASSIGN(args.issue_id, sub->get_required("issue_id"));
    ORVANE_TRY_ASSIGN(args.work_id, sub->get_required("work_id"));
    ORVANE_TRY_ASSIGN(args.yes, sub->get_flag("yes"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  return fail(grammar::missing_subcommand_error());
}

Status run(const cli::WorkCommands& commands, const ConfigPath& config, const InstanceName& instance,
           cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(config::ActiveConfig active, load_config(config, instance));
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
          return delete_item::run(a, cfg, ctx);
        }
      },
      commands);
}

Status Family::run(Args args, const ConfigPath& config, const InstanceName& instance, cli::Context& ctx) {
  return work::run(args, config, instance, ctx);
}

}  // namespace orvane::commands::work
