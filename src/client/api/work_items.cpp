/*
 * Logs, lists and deletes the work items of an issue, and checks which issues of the current user
 * have none in a time span. The requests for work items share work_items_path. check_work first
 * fetches the user's issues and then, issue by issue, the dates of their items.
 */
#include "client/api/work_items.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/record_codec.h"
#include "base/url.h"
#include "client/api/issues.h"
#include "client/api/records.h"

namespace orvane::api {

// The only member the work check needs of a work item.
struct WorkItemDateOnly {
  std::int64_t date = 0;  // epoch milliseconds; missing reads as 0
};

constexpr auto describe(record::Of<WorkItemDateOnly>) {
  using namespace record;
  return schema<WorkItemDateOnly>("WorkItemDateOnly", field("date", &WorkItemDateOnly::date));
}

}  // namespace orvane::api

ORVANE_RECORD_INPUT(orvane::api::WorkItemDateOnly);


namespace orvane::api {
namespace {

constexpr std::string_view kLogTarget = "orvane_client::api";

// The id is percent-encoded, so a "/" in it cannot add a path segment.
std::string work_items_path(std::string_view issue_id) {
  return fmt::format("/api/issues/{}/timeTracking/workItems", url::percent_encode_component(issue_id));
}

}  // namespace

ApiResult<void> add_work_item(const client::Client& client, std::string_view issue_id, std::uint32_t minutes,
                              std::string_view text) {
  // minutes is unsigned, so 0 is the one value to refuse here.
  if (minutes == 0) return std::unexpected(ApiError::invalid("minutes must be positive"));
  if (text.empty()) return std::unexpected(ApiError::invalid("description is required"));
  json::Json duration = json::Json::object();
  // The duration goes out as text in minutes, not split into hours: 90 is sent as "90m".
  duration["presentation"] = fmt::format("{}m", minutes);
  json::Json body = json::Json::object();
  body["duration"] = std::move(duration);
  body["text"] = text;
  ORVANE_TRY(client.post_ignore(work_items_path(issue_id) + "?fields=date,duration(minutes),author(login),text", body));
  return {};
}

ApiResult<std::vector<models::WorkItemFull>> list_work_items_full(const client::Client& client,
                                                                  std::string_view issue_id) {
  return fetch_all_records<models::WorkItemFull>(
      client,
      work_items_path(issue_id) + "?fields=id,date,duration(minutes,presentation),author(login,fullName),text");
}

ApiResult<void> delete_work_item(const client::Client& client, std::string_view issue_id,
                                 std::string_view work_item_id) {
  ORVANE_TRY(client.delete_ignore(work_items_path(issue_id) + "/" + url::percent_encode_component(work_item_id)));
  return {};
}

ApiResult<std::vector<std::string>> check_work(const client::Client& client, std::int64_t start_ms,
                                               std::int64_t end_ms) {
  ORVANE_TRY_ASSIGN(auto issues,
                    fetch_all_records<AssignedIssue>(client, "/api/issues?fields=idReadable,summary,updated&query=for:me"));
  std::vector<std::string> missing;
  for (const auto& issue : issues) {
    // Kept as a result instead of passed on with ORVANE_TRY_ASSIGN: one unreadable issue is
    // skipped, while a failure to fetch the issue list above ends the whole check.
    auto items = fetch_all_records<WorkItemDateOnly>(client, work_items_path(issue.idReadable) + "?fields=date");
    if (!items) {
      log::warn(kLogTarget, "could not fetch work items for issue; skipping",
                {{"issue", issue.idReadable}, {"error", items.error().message()}});
      continue;
    }
    bool worked = false;
    for (const auto& item : *items) {
      // The end is excluded, so adjacent spans count an item once: for 1000 to 2000, dates 1000
      // and 1999 match and 2000 belongs to the next span. A missing date reads as 0 and so falls
      // before any span with a positive start.
      if (start_ms <= item.date && item.date < end_ms) {
        worked = true;
        break;
      }
    }
    if (!worked) missing.push_back(fmt::format("{}: {}", issue.idReadable, issue.summary));
  }
  return missing;
}

}  // namespace orvane::api
