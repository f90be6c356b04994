/*
 * Fetches one issue together with its side data in a single API call and prints it as JSON or as a
 * text report in sections. The run step gets a client from the context, then hands the fetched
 * record to one of the two writers, so a failed fetch prints nothing. The small helpers choose the
 * text that stands in for missing values. Cutting to recent entries and compacting long text
 * happen in the text report alone; the JSON is built from the whole record.
 */
#include "cli/commands/issue/inspect.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "base/record.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/presentation.h"
#include "client/api/issue_inspect.h"
#include "client/duration.h"
#include "client/output.h"
#include "config_store/config.h"

namespace orvane::commands::issue::inspect {
namespace {

using grammar::Arg;

// Passed to output::tail for comments and work items; the JSON branch does not use it.
constexpr std::size_t kRecent = 5;
constexpr std::size_t kTextWidth = 180;

std::string or_na(std::string value) { return value.empty() ? "N/A" : value; }

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The presentation stored with the record wins over the minute count. With no presentation and
// zero or negative minutes the result is empty, which leaves two blanks in a row in the work item
// line.
std::string duration_text(const models::WorkDuration& d) {
  if (!d.presentation.empty()) return d.presentation;
  if (d.minutes > 0) return duration::humanize_duration(std::chrono::minutes(d.minutes));
  return "";
}

// Falls through localized name, plain name, inward verb and a fixed word, counting an empty string
// as missing. The label depends on the type alone, so it does not tell the two directions of a
// link apart.
std::string link_label(const models::IssueLinkType& type) {
  if (non_empty(type.localizedName)) return *type.localizedName;
  if (!type.name.empty()) return type.name;
  if (non_empty(type.targetToSource)) return *type.targetToSource;
  return "linked";
}

// Indents each line by two blanks. A final newline adds no extra line: "a\n\nb\n" prints "a", an
// empty line and "b", because the text left after the last newline is empty and ends the loop.
void description_lines(cli::Context& ctx, std::string_view text) {
  if (text.empty()) {
    ctx.out << "  (none)\n";
    return;
  }
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Text with CRLF line ends would otherwise carry the carriage return into the output.
    if (line.ends_with('\r')) line.remove_suffix(1);
    ctx.out << "  " << line << '\n';
    // Must come before the prefix is removed: npos + 1 wraps to 0, so nothing would be removed and
    // the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The text report.
void render(cli::Context& ctx, const models::IssueInspect& inspect) {
  const models::Issue& issue = inspect.issue;
  auto& out = ctx.out;
  out << fmt::format("{}: {}\n", issue.idReadable, issue.summary);

  out << "\nDescription:\n";
  description_lines(ctx, issue.description);

  out << "\nFields:\n";
  // The colon is joined to the label before padding, so it counts towards the 12 columns: "Type:"
  // gets 7 blanks and "Spent time:" gets 1, and the values line up. A label longer than 11
  // characters would break the column.
  auto field = [&](std::string_view label, std::vector<std::string> names) {
    out << fmt::format("  {:<12} {}\n", fmt::format("{}:", label),
                       or_na(output::custom_field_presentation(issue.customFields, names)));
  };
  field("Type", {"Type"});
  field("State", {"State"});
  field("Priority", {"Priority"});
  // Two candidate field names share one label, so the line covers either spelling.
  field("Assignee", {"Assignee", "Assignee(s)"});
  field("Estimation", {"Estimation"});
  field("Spent time", {"Spent time"});
  std::vector<std::string> tag_names;
  for (const auto& tag : issue.tags) tag_names.push_back(tag.name);
  // Joining no tags gives an empty string, which becomes "N/A" like an empty field.
  out << fmt::format("  {:<12} {}\n", "Tags:", or_na(fmt::format("{}", fmt::join(tag_names, ", "))));

  out << "\nSprints:\n";
  if (inspect.sprints.empty()) out << "  (none)\n";
  for (const auto& sprint : inspect.sprints)
    out << fmt::format("  - {}{}\n", sprint.name, sprint.isCurrent ? " [current]" : "");

  out << "\nRecent comments:\n";
  if (inspect.comments.empty()) out << "  (none)\n";
  for (const auto& comment : output::tail(inspect.comments, kRecent))
    out << fmt::format("  - {} {}: {}\n", comment.created ? output::format_millis(*comment.created) : "-",
                       output::author_name(comment.author), presentation::compact_text(comment.text, kTextWidth));

  out << "\nRecent work items:\n";
  if (inspect.workItems.empty()) out << "  (none)\n";
  for (const auto& item : output::tail(inspect.workItems, kRecent))
    out << fmt::format("  - {} {} {}: {}\n", output::format_millis(item.date), duration_text(item.duration),
                       output::author_name(item.author), presentation::compact_text(item.text, kTextWidth));

  out << "\nLinks:\n";
  // Tracks printed lines rather than testing the link list for emptiness, since a link entry may
  // hold no issues and would leave the section blank.
  bool any_link = false;
  for (const auto& link : inspect.links) {
    const std::string label = link_label(link.linkType);
    for (const auto& linked : link.issues) {
      out << fmt::format("  - {}: {} {}{}\n", label, linked.idReadable, linked.summary,
                         linked.resolved ? " [resolved]" : "");
      any_link = true;
    }
  }
  if (!any_link) out << "  (none)\n";

  // Unlike the sections above, this one is left out altogether when empty.
  if (!inspect.warnings.empty()) {
    out << "\nWarnings:\n";
    for (const auto& warning : inspect.warnings) out << fmt::format("  - {}\n", warning);
  }
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Inspect an issue (fields, comments, work items, sprints, links)")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueInspectArgs::issue_id))
      .arg(json_flag("Emit JSON instead of a formatted summary. Each `links[]` entry carries a `direction` "
                     "(`OUTWARD`/`INWARD`/`BOTH`) and the resolved `verb` for that direction (`sourceToTarget` for "
                     "`OUTWARD`/`BOTH`, `targetToSource` for `INWARD`), so the two directed slots of a link type (e.g. "
                     "`is required for` vs `depends on`) are distinguishable without heuristics. The `linkType` object "
                     "and "
                     "`issues` array are unchanged")
               .into(&cli::IssueInspectArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  ORVANE_TRY_ASSIGN(auto inspected, in_context(api::inspect_issue(client, args.issue_id), "inspect issue"));
  if (args.json) {
    print_json(ctx, record::to_value(inspected));
  } else {
    render(ctx, inspected);
  }
  return {};
}

}  // namespace orvane::commands::issue::inspect
