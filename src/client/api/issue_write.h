// Writes to issues: creation, summary and description changes, deletion and
// comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/issue.h"

namespace orvane::api {

inline constexpr std::string_view kIssueWriteFields =
    "idReadable,summary,customFields(name,value(login,fullName,presentation,name))";

struct CreateIssueRequest {
  std::string project = {};  // short name as the user typed it
  std::string summary = {};
  std::string description = {};  // "" gives the issue no description
  std::optional<std::string> issue_type = {};  // a value of the project's "Type" field
  std::optional<std::string> assignee = {};    // a login for the project's "Assignee" field
};

// The "Type" and "Assignee" entries of a new issue, each only when its
// trimmed text is not empty (the trimmed text is what is sent).
std::vector<json::Json> build_create_custom_fields(const CreateIssueRequest& request);

// Checks the summary and project, resolves the project and creates the issue.
ApiResult<models::Issue> create_issue(const client::Client& client, const CreateIssueRequest& request);

// Sends the given values unchanged (an empty text too); callers make sure
// at least one is given.
ApiResult<models::Issue> update_issue(const client::Client& client, std::string_view issue_id,
                                      const std::optional<std::string>& summary,
                                      const std::optional<std::string>& description);

ApiResult<void> delete_issue(const client::Client& client, std::string_view issue_id);

ApiResult<void> add_comment(const client::Client& client, std::string_view issue_id, std::string_view text);

}  // namespace orvane::api
