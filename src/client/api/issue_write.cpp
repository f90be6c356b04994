/*
 * Builds the request bodies for issue writes and sends each with a single writing request.
 * Creation does the most: it refuses blank input, resolves the project to an id and only then
 * posts. Create and update ask for the same projection and return the issue from the reply, while
 * delete and comment report only success or failure.
 */
#include "client/api/issue_write.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

json::Json custom_field_entry(std::string_view name, std::string_view type, json::Json value) {
  json::Json entry = json::Json::object();
  entry["name"] = name;
  entry["$type"] = type;
  entry["value"] = std::move(value);
  return entry;
}

std::string issue_path(std::string_view issue_id) {
  return fmt::format("/api/issues/{}", url::percent_encode_component(issue_id));
}

}  // namespace

std::vector<json::Json> build_create_custom_fields(const CreateIssueRequest& request) {
  std::vector<json::Json> fields;
  if (request.issue_type) {
    // A view into the request; the JSON entry copies the characters, so the result does not depend
    // on the request's lifetime. " Bug " gives {"name": "Bug"}, and blanks alone give no entry.
    const std::string_view type = text::trim(*request.issue_type);
    if (!type.empty()) fields.push_back(custom_field_entry("Type", "SingleEnumIssueCustomField", {{"name", type}}));
  }
  // A user value is identified by "login", where the type above uses "name".
  if (request.assignee) {
    const std::string_view login = text::trim(*request.assignee);
    if (!login.empty())
      fields.push_back(custom_field_entry("Assignee", "SingleUserIssueCustomField", {{"login", login}}));
  }
  return fields;
}

ApiResult<models::Issue> create_issue(const client::Client& client, const CreateIssueRequest& request) {
  // Checked first, so when summary and project are both blank the summary is the one reported.
  if (text::trim(request.summary).empty()) return std::unexpected(ApiError::invalid("summary is required"));
  if (text::trim(request.project).empty())
    return std::unexpected(ApiError::invalid("project short name is required"));
  ORVANE_TRY_ASSIGN(const std::string project_id, resolve_project_id(client, request.project));

  json::Json body = json::Json::object();
  body["project"] = {{"id", project_id}};
  body["summary"] = request.summary;
  // Tested without trimming: a description made only of spaces is sent.
  if (!request.description.empty()) body["description"] = request.description;
  auto fields = build_create_custom_fields(request);
  // With no entries the key is left out instead of sending an empty array.
  if (!fields.empty()) body["customFields"] = std::move(fields);
  return post_record<models::Issue>(client, fmt::format("/api/issues?fields={}", kIssueWriteFields),
                                    body);
}

ApiResult<models::Issue> update_issue(const client::Client& client, std::string_view issue_id,
                                      const std::optional<std::string>& summary,
                                      const std::optional<std::string>& description) {
  // An absent value leaves its key out, whereas an empty one is sent: no summary and the
  // description "" give {"description": ""}.
  json::Json body = json::Json::object();
  if (summary) body["summary"] = *summary;
  if (description) body["description"] = *description;
  return post_record<models::Issue>(client, fmt::format("{}?fields={}", issue_path(issue_id), kIssueWriteFields),
                                    body);
}

ApiResult<void> delete_issue(const client::Client& client, std::string_view issue_id) {
  ORVANE_TRY(client.delete_ignore(issue_path(issue_id)));
  return {};
}

// Does not check for empty text; daily_sync does so before calling.
ApiResult<void> add_comment(const client::Client& client, std::string_view issue_id, std::string_view text) {
  json::Json body = json::Json::object();
  body["text"] = text;
  ORVANE_TRY(client.post_ignore(issue_path(issue_id) + "/comments?fields=id,text", body));
  return {};
}

}  // namespace orvane::api
