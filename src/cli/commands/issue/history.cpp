/*
 * Fetches an issue's activities within an optional date window and prints them as JSON or as
 * padded text lines. run() checks the limit, converts the dates and picks the categories before it
 * asks for activities, so bad input fails early. For text output, render() writes one line per
 * activity and calls summarize() to squeeze the removed and added values into short cells; JSON
 * output bypasses both.
 */
#include "cli/commands/issue/history.h"

#include <fmt/format.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>

#include "base/record.h"
#include "base/text.h"
#include "cli/commands/common.h"
#include "cli/commands/shared_args.h"
#include "cli/context.h"
#include "cli/presentation.h"
#include "client/api/issue_inspect.h"
#include "client/output.h"
#include "config_store/config.h"

namespace orvane::commands::issue::history {
namespace {

using grammar::Arg;

constexpr std::size_t kValueWidth = 60;

// Pads to `width` characters (code points); a longer text stays whole.
std::string pad(std::string text, std::size_t width) {
  // Counting bytes would pad too little: "é" takes two bytes in UTF-8 but one character on screen,
  // so later columns would shift left on lines with accented names.
  const std::size_t n = text::code_point_count(text);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// An empty text becomes "-", so a line reads "- -> Open" instead of leaving one side of the arrow
// blank. Callers join first and shorten here, once.
std::string dash_or_compact(const std::string& text) {
  return text.empty() ? "-" : presentation::compact_text(text, kValueWidth);
}

// Converts an optional date to UTC milliseconds. An absent option succeeds with an empty optional,
// meaning no bound on that side, while a date that fails to parse is an error labelled with the
// option's name.
Result<std::optional<std::int64_t>> day_start(const std::optional<std::string>& day, std::string_view option) {
  if (!day) return std::optional<std::int64_t>();
  ORVANE_TRY_ASSIGN(std::int64_t ms, with_context(output::parse_ymd_to_ms_utc(*day), std::string(option)));
  return std::optional<std::int64_t>(ms);
}

// The categories read when none is asked for: the server refuses an empty filter.
const std::vector<std::string>& default_categories() {
  static const std::vector<std::string> categories = {
      "IssueCreatedCategory", "CustomFieldCategory", "SummaryCategory", "DescriptionCategory",
      "IssueProjectCategory", "CommentsCategory",    "LinksCategory",   "TagsCategory",
      "SprintCategory",       "AttachmentsCategory", "WorkItemCategory"};
  return categories;
}

// A value's name-like member, else its presentation; not shortened.
std::string summarize_one(const json::Json& value) {
  if (value.is_object()) {
    // Order matters: the first non-empty string wins, so {"shortName":"ABC","name":"Alpha"} gives
    // "ABC". A key that is absent, empty or not a string is passed over.
    for (const char* key : {"shortName", "localizedName", "name", "text"}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    }
  }
  return output::presentation(value);
}

void render(cli::Context& ctx, std::string_view issue_id, const std::vector<models::Activity>& activities) {
  if (activities.empty()) {
    ctx.out << fmt::format("No activities for {} in the requested window.\n", issue_id);
    return;
  }
  ctx.out << fmt::format("Activity history for {} ({} entries):\n\n", issue_id, activities.size());
  for (const auto& a : activities) {
    // The field is tested before it is read, since an activity may have none; that case and an
    // unnamed field both show "-", which keeps the column filled.
    const std::string field = a.field && !a.field->name.empty() ? a.field->name : "-";
    ctx.out << fmt::format("  {} {} {} {} {} -> {}\n", output::format_millis(a.timestamp),
                           pad(output::author_name(a.author), 25), pad(a.category.id, 22), pad(field, 14),
                           summarize(a.removed.get()), summarize(a.added.get()));
  }
}

}  // namespace

grammar::Command Subcommand::command() {
  return grammar::Command(std::string(name))
      .about("Read an issue's activity stream (project moves, field changes, comments, ...)")
      .arg(Arg("issue_id").value_name("ISSUE_ID").required().into(&cli::IssueHistoryArgs::issue_id))
      .arg(Arg("categories")
               .long_name("category")
               .value_name("CATEGORIES")
               .append()
               .help("YouTrack activity category id, repeatable. Common values: `CustomFieldCategory`, "
                     "`IssueProjectCategory`, `CommentsCategory`, `TagsCategory`, `LinksCategory`, "
                     "`SprintCategory`. Default: a curated set covering creation, field/summary/description/project "
                     "changes, comments, links, tags, sprints, attachments, and work items. The YouTrack API rejects "
                     "an empty `categories=` filter, so this default is required rather than optional")
               .into(&cli::IssueHistoryArgs::categories))
      .arg(Arg("since")
               .long_name("since")
               .value_name("SINCE")
               .help("Lower bound (inclusive) as `YYYY-MM-DD` UTC")
               .into(&cli::IssueHistoryArgs::since))
      .arg(Arg("until")
               .long_name("until")
               .value_name("UNTIL")
               .help("Upper bound (exclusive) as `YYYY-MM-DD` UTC")
               .into(&cli::IssueHistoryArgs::until))
      .arg(Arg("limit")
               .long_name("limit")
               .value_name("LIMIT")
               .range_unsigned(0, SIZE_MAX)
               .default_value("100")
               .help("Cap the number of activities returned across pagination")
               .into(&cli::IssueHistoryArgs::limit))
      .arg(json_flag("Emit the deserialized array as JSON instead of a table").into(&cli::IssueHistoryArgs::json));
}

Status Subcommand::run(Args args, const config::Config& config, cli::Context& ctx) {
  ORVANE_TRY_ASSIGN(const client::Client& client, ctx.client(config));
  // The option's range starts at 0, so zero gets past the parser and has to be stopped here.
  if (args.limit == 0) return fail("--limit must be at least 1");
  ORVANE_TRY_ASSIGN(auto start, day_start(args.since, "--since"));
  // The option help makes the lower bound inclusive and the upper exclusive, so a single day needs
  // --until set to the following day.
  ORVANE_TRY_ASSIGN(auto end, day_start(args.until, "--until"));
  // Categories given by the user replace the default set; they are not added to it. The default
  // list is a static, so the reference stays valid.
  const auto& categories = args.categories.empty() ? default_categories() : args.categories;
  ORVANE_TRY_ASSIGN(auto activities,
                    in_context(api::list_issue_activities(client, args.issue_id, categories, start, end, args.limit),
                               "list issue activities"));
  if (args.json) {
    print_json(ctx, record::to_value(activities));
  } else {
    render(ctx, args.issue_id, activities);
  }
  return {};
}

// Reduces a removed or added value to one short cell. Null gives "-"; an array is summarised
// element by element, joined, then shortened as a whole, so the limit applies to the cell and not
// to each element. For example, [{"name":"a"},{"name":"b"}] becomes "a, b", and an empty array
// joins to an empty string and becomes "-".
std::string summarize(const json::Json& value) {
  if (value.is_null()) return "-";
  if (value.is_array()) {
    std::vector<std::string> parts;
    for (const auto& element : value) parts.push_back(summarize_one(element));
    return dash_or_compact(fmt::format("{}", fmt::join(parts, ", ")));
  }
  return dash_or_compact(summarize_one(value));
}

}  // namespace orvane::commands::issue::history
