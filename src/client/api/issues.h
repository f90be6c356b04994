// Issue searches (one page, or every page) and the sprints of an issue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/issue.h"
#include "client/models/sprint.h"

namespace orvane::api {

inline constexpr std::string_view kIssueListFields =
    "idReadable,summary,customFields(name,value(login,fullName,presentation,name)),assignee(fullName,login)";

// Small rows of issue reads used by the work check and link deletion.
struct AssignedIssue {
  std::string idReadable;
  std::string summary;
  bool operator==(const AssignedIssue&) const = default;
};

struct IssueIdentity {
  std::string id;
  std::string idReadable;
  bool operator==(const IssueIdentity&) const = default;
};

constexpr auto describe(record::Of<AssignedIssue>) {
  using namespace record;
  return schema<AssignedIssue>("AssignedIssue", field("idReadable", &AssignedIssue::idReadable, required),
                               field("summary", &AssignedIssue::summary, null_empty));
}

constexpr auto describe(record::Of<IssueIdentity>) {
  using namespace record;
  return schema<IssueIdentity>("IssueIdentity", field("id", &IssueIdentity::id, required),
                               field("idReadable", &IssueIdentity::idReadable, required));
}

// "/api/issues?fields=...&query=..." for `query` (always present, maybe empty).
std::string issue_search_path(std::string_view query);

// One page of the search, each issue with its sprints.
ApiResult<std::vector<models::Issue>> fetch_issues_page(const client::Client& client, std::string_view query,
                                                        std::optional<std::uint32_t> top,
                                                        std::optional<std::uint32_t> skip);

// Every issue of the search, read `page_size` at a time, each with its sprints.
ApiResult<std::vector<models::Issue>> fetch_issues_all(const client::Client& client, std::string_view query,
                                                       std::uint32_t page_size);

// Every issue of the search through the generic pager, each with its sprints.
ApiResult<std::vector<models::Issue>> fetch_issues(const client::Client& client, std::string_view query);

// The sprints of one issue, with all their members.
ApiResult<std::vector<models::Sprint>> list_issue_sprints(const client::Client& client, std::string_view issue_id);

}  // namespace orvane::api
