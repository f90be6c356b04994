/*
 * Turns a command text and a list of issue ids into one JSON body, which serves both for applying
 * the command and for previewing it. One request covers all issues of a call. A sprint change is
 * checked here, written as a command text and then sent by the same route as any other command.
 */
#include "client/api/issue_commands.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "client/api/records.h"
#include "client/query.h"

namespace orvane::api {
namespace {

// "fixed" for AB-1 and AB-2 gives {"query": "fixed", "issues": [{"idReadable": "AB-1"},
// {"idReadable": "AB-2"}]}. With no ids "issues" is still an array, an empty one.
json::Json command_body(std::string_view command, const std::vector<std::string>& issue_ids) {
  json::Json issues = json::Json::array();
  for (const auto& id : issue_ids) {
    json::Json issue = json::Json::object();
    issue["idReadable"] = id;
    issues.push_back(std::move(issue));
  }
  json::Json body = json::Json::object();
  body["query"] = command;
  body["issues"] = std::move(issues);
  return body;
}

ApiError no_issues() { return ApiError::invalid("at least one issue id is required"); }

}  // namespace

ApiResult<void> apply_command(const client::Client& client, std::string_view command,
                              const std::vector<std::string>& issue_ids) {
  ORVANE_TRY(client.post_ignore("/api/commands", command_body(command, issue_ids)));
  return {};
}

ApiResult<void> apply_command_one(const client::Client& client, std::string_view command, std::string_view issue_id) {
  return apply_command(client, command, {std::string(issue_id)});
}

ApiResult<models::CommandAssist> assist_command(const client::Client& client, std::string_view command,
                                                const std::vector<std::string>& issue_ids) {
  // Unlike apply_command, an empty list is refused here before any request.
  if (issue_ids.empty()) return std::unexpected(no_issues());
  return post_record<models::CommandAssist>(client, "/api/commands/assist?fields=commands(description,error,delete),comment",
                                            command_body(command, issue_ids));
}

ApiResult<void> set_issues_sprint(const client::Client& client, const std::vector<std::string>& issue_ids,
                                  std::string_view board, std::string_view sprint) {
  // Trimming serves the check only: the names reach the command builder as given, outer spaces
  // included.
  if (text::trim(board).empty()) return std::unexpected(ApiError::invalid("board name is required"));
  if (text::trim(sprint).empty()) return std::unexpected(ApiError::invalid("sprint name is required"));
  if (issue_ids.empty()) return std::unexpected(no_issues());
  return apply_command(client, query::build_apply_sprint_command(std::string(board), std::string(sprint)), issue_ids);
}

// The member is called `delete_` because `delete` is a C++ keyword; the row's key has no
// underscore.
std::vector<json::Json> collect_command_descriptions(const models::CommandAssist& assist) {
  std::vector<json::Json> rows;
  rows.reserve(assist.commands.size());
  for (const auto& command : assist.commands) {
    json::Json row = json::Json::object();
    row["description"] = command.description_text();
    row["error"] = command.error;
    row["delete"] = command.delete_;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace orvane::api
