/*
 * Answers the two tools that show an issue's past changes and the timeline of several issues. The
 * change history is one operation with a limit. The timeline is prepared in two steps that share
 * the arguments, first choosing the issues and then the settings, and both move strings out of
 * them, so each argument may be read by one step only.
 */
#include "mcp/tools/issue_history.h"

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "client/api/issue_inspect.h"
#include "client/api/timeline.h"

namespace orvane::mcp::tools::issues {

namespace {

// Used only when no limit is given; a limit of 0 is passed on as 0.
constexpr std::uint32_t kDefaultActivityLimit = 100;

// Giving both is refused even when one of them is empty. An empty list or a query of blanks alone
// counts as nothing given, so the selector never stands for an empty choice.
McpResult<api::TimelineSelector> timeline_selector(TimelineArgs& args) {
  if (args.query && args.issue_ids) return std::unexpected(error::invalid_params("provide either query or issue_ids, not both"));
  if (args.issue_ids && !args.issue_ids->empty()) return api::TimelineSelector::of_ids(std::move(*args.issue_ids));
  // Trimming serves the test only; the query goes on with its blanks as given.
  if (args.query && !text::trim(*args.query).empty()) return api::TimelineSelector::of_query(std::move(*args.query));
  return std::unexpected(error::invalid_params("provide a non-empty query or issue_ids"));
}

// Every setting given replaces its default as it is, even when empty or below 1.
models::TimelineConfig timeline_config(TimelineArgs& args) {
  models::TimelineConfig config = models::TimelineConfig::defaults();
  if (args.start_date_field) config.start_date_field = std::move(*args.start_date_field);
  if (args.estimation_field) config.estimation_field = std::move(*args.estimation_field);
  if (args.due_date_field) config.due_date_field = std::move(*args.due_date_field);
  if (args.assignee_field) config.assignee_field = std::move(*args.assignee_field);
  if (args.dependency_link) config.dependency_link = std::move(*args.dependency_link);
  if (args.aggregation_link) config.aggregation_link = std::move(*args.aggregation_link);
  if (args.minutes_per_day) config.minutes_per_day = *args.minutes_per_day;
  return config;
}

}  // namespace

ToolAnswer get_activities(ToolClient client, ActivitiesArgs args) {
  const std::uint32_t limit = args.limit.value_or(kDefaultActivityLimit);
  return json_or_internal(api::list_issue_activities(*client, args.issue_id, {}, std::nullopt, std::nullopt, limit));
}

// The selector is settled first, so wrong arguments are refused before anything is sent. Its error
// is already in its final form and is returned unchanged.
ToolAnswer get_issue_timeline(ToolClient client, TimelineArgs args) {
  McpResult<api::TimelineSelector> selector = timeline_selector(args);
  if (!selector) return std::unexpected(std::move(selector).error());
  const models::TimelineConfig config = timeline_config(args);
  return json_or_internal(api::build_timeline(*client, *selector, config));
}

}  // namespace orvane::mcp::tools::issues
