/*
 * Searches for issues and adds each one's sprints with a separate read, so 50 issues found mean at
 * least 50 further requests unless the call is cut short. A search runs either page by page with
 * the caller's size or through the shared reader of all pages, and both ways use the same sprint
 * step. A failed search read ends the call; a failed sprint read does so only when the call is
 * cancelled or its reply room is used up.
 */
#include "client/api/issues.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/record_codec.h"
#include "base/url.h"
#include "client/api/records.h"
#include "client/cancel.h"

ORVANE_RECORD_INPUT(orvane::api::AssignedIssue);
ORVANE_RECORD_INPUT(orvane::api::IssueIdentity);

namespace orvane::api {
namespace {

constexpr std::string_view kLogTarget = "orvane_client::api";

// Each issue's sprints (id and name); a failed read only costs a warning.
// A cancelled call fails at its first read cut, as every later read would
// fail too: the call's end says it once.
ApiResult<void> add_sprints(const client::Client& client, std::vector<models::Issue>& issues) {
  // Changes the issues in place. After a failed read that is only logged, the issue stays in the
  // result and its `sprints` are left as they were.
  for (auto& issue : issues) {
    auto sprints = fetch_all_records<models::Sprint>(
        client, fmt::format("/api/issues/{}/sprints?fields=id,name", url::percent_encode_component(issue.idReadable)));
    if (sprints) {
      issue.sprints = std::move(*sprints);
      continue;
    }
    // Looked at only after a failed read, so sprints that did arrive are kept even if the call was
    // cancelled meanwhile.
    if (const client::Cancellation* cancellation = client::current_cancellation();
        cancellation && cancellation->cancelled())
      return std::unexpected(std::move(sprints).error());
    // Nor does a call whose room takes nothing more gain from the rest.
    if (const json::Room* room = client.reply_room(); room && !(*room)(0))
      return std::unexpected(std::move(sprints).error());
    log::warn(kLogTarget, "could not fetch sprints for issue; continuing",
              {{"issue", issue.idReadable}, {"error", sprints.error().message()}});
  }
  return {};
}

}  // namespace

// The path already holds a "?", so callers add further parameters with "&".
std::string issue_search_path(std::string_view query) {
  return fmt::format("/api/issues?fields={}&query={}", kIssueListFields, url::percent_encode_component(query));
}

// Without `top` or `skip` the parameter is left out and the server's default applies.
ApiResult<std::vector<models::Issue>> fetch_issues_page(const client::Client& client, std::string_view query,
                                                        std::optional<std::uint32_t> top,
                                                        std::optional<std::uint32_t> skip) {
  std::string path = issue_search_path(query);
  if (top) path += fmt::format("&$top={}", *top);
  if (skip) path += fmt::format("&$skip={}", *skip);
  ORVANE_TRY_ASSIGN(auto issues, get_record<std::vector<models::Issue>>(client, path));
  ORVANE_TRY(add_sprints(client, issues));
  return issues;
}

// Needs a page_size above 0, as the loop ends only on a page shorter than that. An error on a
// later page drops the pages already gathered.
ApiResult<std::vector<models::Issue>> fetch_issues_all(const client::Client& client, std::string_view query,
                                                       std::uint32_t page_size) {
  std::vector<models::Issue> all;
  std::uint64_t skip = 0;
  for (;;) {
    // A skip past 2^32 cannot be asked for; no search is that long.
    ORVANE_TRY_ASSIGN(auto page, fetch_issues_page(client, query, page_size, static_cast<std::uint32_t>(skip)));
    const std::size_t page_len = page.size();
    log::info(kLogTarget, "fetched issue page",
              {{"skip", skip}, {"page_size", std::uint64_t{page_size}}, {"page_len", std::uint64_t{page_len}}});
    for (auto& issue : page) all.push_back(std::move(issue));
    // With a size of 50, 120 matches come as 50, 50 and 20, and the last ends the loop. 100
    // matches need a third, empty page to show the end.
    if (page_len < page_size) break;
    skip += page_size;
  }
  log::info(kLogTarget, "issue search complete", {{"total", std::uint64_t{all.size()}}});
  return all;
}

// Reads every page of the search before the first sprint, whereas fetch_issues_all adds sprints
// page by page.
ApiResult<std::vector<models::Issue>> fetch_issues(const client::Client& client, std::string_view query) {
  ORVANE_TRY_ASSIGN(auto issues, fetch_all_records<models::Issue>(client, issue_search_path(query)));
  ORVANE_TRY(add_sprints(client, issues));
  return issues;
}

// Asks for more of each sprint than the searches do, and a failed read is returned as an error
// instead of being logged.
ApiResult<std::vector<models::Sprint>> list_issue_sprints(const client::Client& client, std::string_view issue_id) {
  return fetch_all_records<models::Sprint>(
      client, fmt::format("/api/issues/{}/sprints?fields=id,name,isCurrent,start,finish,archived",
                          url::percent_encode_component(issue_id)));
}

}  // namespace orvane::api
