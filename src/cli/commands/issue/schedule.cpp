/*
 * Writes up to two date fields of an issue, one API call per date given, and reports them
 * together. Each date goes through the same local helper, which also records it; the report is
 * then built from that record rather than from the arguments. In a dry run the helper records
 * without writing, so the preview lists the same fields a real run would set.
 */
#include "cli/commands/issue/schedule.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <utility>

#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "client/api/field_writes.h"

namespace orvane::commands::issue::schedule {

using grammar::Arg;

// Neither date is marked as required, because either one alone is enough; run checks that at least
// one is there. The field names have defaults, so they are filled even when not given.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Set an issue's schedule dates (start / due date custom fields)")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueScheduleArgs::issue_id))
      .arg(Arg("start_date")
               .long_name("start-date")
               .value_name("START_DATE")
               .help("Start date as `YYYY-MM-DD` (UTC)")
               .into(&cli::IssueScheduleArgs::start_date))
      .arg(Arg("due_date")
               .long_name("due-date")
               .value_name("DUE_DATE")
               .help("Due date as `YYYY-MM-DD` (UTC)")
               .into(&cli::IssueScheduleArgs::due_date))
      .arg(Arg("start_field")
               .long_name("start-field")
               .value_name("START_FIELD")
               .default_value("Start date")
               .help("Override the start-date custom field name")
               .into(&cli::IssueScheduleArgs::start_field))
      .arg(Arg("due_field")
               .long_name("due-field")
               .value_name("DUE_FIELD")
               .default_value("Due date")
               .help("Override the due-date custom field name")
               .into(&cli::IssueScheduleArgs::due_field))
      .arg(json_flag("Emit a JSON envelope describing the action instead of a status line")
               .into(&cli::IssueScheduleArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // Checked before the client is requested, so this error comes ahead of any client problem.
  if (!args.start_date && !args.due_date) return fail("pass at least one of --start-date / --due-date");
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));

  const bool dry_run = ctx.dry_run();
  std::vector<std::pair<std::string, std::string>> applied;
  // A missing date succeeds without a write or a record. A failed write returns before the field
  // is recorded.
  auto set = [&](const std::string& field, const std::optional<std::string>& date) -> Status {
    if (!date) return {};
    if (!dry_run) {
      ORVANE_TRY(in_context(api::set_date_field(client, args.issue_id, field, *date),
                            fmt::format("set {} on {}", field, args.issue_id)));
    }
    applied.emplace_back(field, *date);
    return {};
  };
  // The order matters: the start date is sent first, and if it fails the due date is not tried. If
  // the due date fails, the start date has already been written and the error returns without a
  // report.
  ORVANE_TRY(set(args.start_field, args.start_date));
  ORVANE_TRY(set(args.due_field, args.due_date));

  json::Json fields = json::Json::array();
  std::string summary;
  // One pass fills both outputs in write order. With both dates the summary reads "Start
  // date=YYYY-MM-DD, Due date=YYYY-MM-DD"; the separator is added only once the summary has text.
  for (const auto& [field, date] : applied) {
    fields.push_back({{"field", field}, {"date", date}});
    if (!summary.empty()) summary += ", ";
    summary += fmt::format("{}={}", field, date);
  }
  ctx.report(args.json,
             {{"issue", args.issue_id},
              {"action", "schedule"},
              {"fields", std::move(fields)},
              {"dry_run", dry_run},
              {"ok", true}},
             dry_run ? fmt::format("DRY-RUN: would set {} on {}.", summary, args.issue_id)
                     : fmt::format("Scheduled {} ({}).", args.issue_id, summary));
  return {};
}

}  // namespace orvane::commands::issue::schedule
