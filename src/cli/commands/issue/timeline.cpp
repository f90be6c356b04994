/*
 * Charts a set of issues, chosen by id or by query, as a table or as JSON. The grammar supplies
 * defaults for the field and link names, so run can copy them straight into the timeline settings.
 * It then has the client build the chart and prints it, with render and its small helpers turning
 * missing values into dashes. Choosing the issues is checked first, before a client is requested.
 */
#include "cli/commands/issue/timeline.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/presentation.h"
#include "cli/table.h"
#include "client/api/timeline.h"
#include "config_store/config.h"

namespace orvane::commands::issue::timeline {
namespace {

using grammar::Arg;

// Limit passed to compact_text for the SUMMARY column; the JSON output does not go through it.
constexpr std::size_t kSummaryWidth = 40;

// Tests for presence only: a value that is there but empty prints as an empty cell, not as a dash.
std::string or_dash(const std::optional<std::string>& value) { return value ? *value : "-"; }

// A list of A-1 and A-2 gives "A-1, A-2", and an empty list gives "-".
std::string join_or_dash(const std::vector<std::string>& items) {
  return items.empty() ? "-" : fmt::format("{}", fmt::join(items, ", "));
}

// Makes an option with a default, so its field gets a usable name even when the user leaves the
// option out. The caller still has to bind it with `into`.
Arg text_option(std::string id, std::string long_name, std::string value_name, std::string fallback,
                std::string help) {
  return Arg(std::move(id))
      .long_name(std::move(long_name))
      .value_name(std::move(value_name))
      .default_value(std::move(fallback))
      .help(std::move(help));
}

void render(cli::Context& ctx, const models::Timeline& timeline) {
  table::Table table({"ID", "SUMMARY", "START", "END", "EST (MIN)", "ASSIGNEE", "DEPENDS ON", "PARENT", "CHILDREN"});
  // The nine cells must stay in the order of the nine headers above. The estimation is tested for
  // presence, so a stored 0 prints as "0" and a missing one as "-".
  for (const auto& e : timeline.entries)
    table.add_row({e.id, presentation::compact_text(e.summary, kSummaryWidth), or_dash(e.start_date),
                   or_dash(e.end_date), e.estimation_minutes ? fmt::format("{}", *e.estimation_minutes) : "-",
                   or_dash(e.assignee), join_or_dash(e.dependencies), or_dash(e.parent), join_or_dash(e.children)});
  print_table(ctx, table);
}

}  // namespace

// Ids and --query exclude each other, but neither is marked required, so a command line with
// neither still parses and is left for run to reject. The default of 480 minutes makes an
// estimation of 960 minutes two working days.
grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Compute a Gantt/timeline model for a set of issues (or a query)")
      .alias("gantt")
      .arg(Arg("issue_ids")
               .value_name("ISSUE_IDS")
               .append()
               .conflicts_with("query")
               .help("Issue ids to chart. Mutually exclusive with --query")
               .into(&cli::IssueTimelineArgs::issue_ids))
      .arg(Arg("query")
               .short_name('q')
               .long_name("query")
               .value_name("QUERY")
               .conflicts_with("issue_ids")
               .help("YouTrack search query to resolve the issue set instead of explicit ids")
               .into(&cli::IssueTimelineArgs::query))
      .arg(text_option("start_field", "start-field", "START_FIELD", "Start date",
                       "Start-date custom field name (YouTrack Gantt default)")
               .into(&cli::IssueTimelineArgs::start_field))
      .arg(text_option("estimation_field", "estimation-field", "ESTIMATION_FIELD", "Estimation",
                       "Estimation/duration custom field name")
               .into(&cli::IssueTimelineArgs::estimation_field))
      .arg(text_option("due_field", "due-field", "DUE_FIELD", "Due date",
                       "Stored due-date custom field name (preferred over a computed end)")
               .into(&cli::IssueTimelineArgs::due_field))
      .arg(text_option("assignee_field", "assignee-field", "ASSIGNEE_FIELD", "Assignee",
                       "Assignee (people) custom field name")
               .into(&cli::IssueTimelineArgs::assignee_field))
      .arg(text_option("dependency_link", "dependency-link", "DEPENDENCY_LINK", "depends on",
                       "Dependency link verb (YouTrack Gantt default)")
               .into(&cli::IssueTimelineArgs::dependency_link))
      .arg(text_option("aggregation_link", "aggregation-link", "AGGREGATION_LINK", "parent for",
                       "Aggregation (parent/child) link verb (YouTrack Gantt default)")
               .into(&cli::IssueTimelineArgs::aggregation_link))
      .arg(Arg("minutes_per_day")
               .long_name("minutes-per-day")
               .value_name("MINUTES_PER_DAY")
               .i64()
               .default_value("480")
               .help("Working minutes per day used to turn an estimation into a calendar span")
               .into(&cli::IssueTimelineArgs::minutes_per_day))
      .arg(json_flag("Emit JSON instead of a table").into(&cli::IssueTimelineArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  // Catches what the grammar lets through: no ids and no query. An empty string given to --query
  // still counts as a query, since only its presence is tested.
  if (!args.query && args.issue_ids.empty()) return fail("provide one or more issue ids or --query");
  // Exactly one of the two sources is moved from, and neither is read again below.
  auto selector = args.query ? api::TimelineSelector::of_query(std::move(*args.query))
                             : api::TimelineSelector::of_ids(std::move(args.issue_ids));
  models::TimelineConfig settings;
  // Copied field by field because the names differ between the two structs, for instance
  // start_field and start_date_field. The strings are moved out of args; args.json stays readable
  // for the output choice below.
  settings.start_date_field = std::move(args.start_field);
  settings.estimation_field = std::move(args.estimation_field);
  settings.due_date_field = std::move(args.due_field);
  settings.assignee_field = std::move(args.assignee_field);
  settings.dependency_link = std::move(args.dependency_link);
  settings.aggregation_link = std::move(args.aggregation_link);
  settings.minutes_per_day = args.minutes_per_day;

  // Comes after the selection check, so a call without ids or query gets its usage error and not a
  // client error.
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto chart, in_context(api::build_timeline(client, selector, settings), "build timeline"));
  // Tested before emptiness, so a chart without entries is still written as JSON and "No issues."
  // appears in text mode only.
  if (args.json) {
    print_json(ctx, record::to_value(chart));
  } else if (chart.entries.empty()) {
    ctx.out << "No issues.\n";
  } else {
    render(ctx, chart);
  }
  return {};
}

}  // namespace orvane::commands::issue::timeline
