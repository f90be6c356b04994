/*
 * Carries out the issue tools by calling the client API and turning each result into answer text.
 * The reads pass straight through json_or_internal. Create and update share issue_written, since
 * their write may have been made even when the reply is too large to show. Deleting an issue and
 * applying a command build a small confirmation from the arguments, and a command's dry run takes
 * a separate path that asks only for the server's parse.
 */
#include "mcp/tools/issues.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/api/issue_commands.h"
#include "client/api/issue_inspect.h"
#include "client/api/issue_write.h"
#include "client/api/issues.h"

namespace orvane::mcp::tools::issues {

namespace {

// The answer of a write of an issue: its record, or, once the record or its
// reply passed the call's room, that the write was made, told by `made_of`
// (what was written, and the members to answer).
template <class MadeOf>
ToolAnswer issue_written(const client::Client& client, api::ApiResult<models::Issue> written, MadeOf made_of) {
  if (written) {
    RoomAnswer answer = json_within_room(*written);
    if (!answer.refused) return std::move(answer.text);
    // A record that was read but does not fit is recast as an unread-reply error, so both cases
    // meet in the code below. The error is built from written->idReadable before the assignment
    // replaces the record.
    written = std::unexpected(api::ApiError(client.unread_reply("/api/issues", "", written->idReadable)));
  }
  const client::ClientError::Unread* unread = unread_write(written.error());
  // Without an unread write nothing says that the change was made, so the failure goes out as an
  // internal error.
  if (!unread) return std::unexpected(internal(written.error()));
  auto [done, made] = made_of(*unread);
  return written_unread(*unread, done, std::move(made));
}

}  // namespace

ToolAnswer get_issue(ToolClient client, GetIssueArgs args) {
  return json_or_internal(api::inspect_issue(*client, args.issue_id));
}

ToolAnswer search_issues(ToolClient client, SearchIssuesArgs args) {
  // An empty query lists everything the account can see; YouTrack decides.
  const std::string query = args.query.value_or("");
  // The paging values go to the client as given; no default or limit is applied here.
  return json_or_internal(api::fetch_issues_page(*client, query, args.top, args.skip));
}

ToolAnswer create_issue(ToolClient client, CreateIssueArgs args) {
  api::CreateIssueRequest request;
  request.project = std::move(args.project_short_name);
  request.summary = std::move(args.summary);
  // A missing description becomes the empty text.
  request.description = std::move(args.description).value_or("");
  request.issue_type = std::move(args.issue_type);
  request.assignee = std::move(args.assignee);
  return issue_written(*client, api::create_issue(*client, request), [](const client::ClientError::Unread& unread) {
    json::Json made = json::Json::object();
    // The id can come only from the reply, as the caller had none to give. With ABC-7 the text is
    // "Created issue ABC-7" and made holds idReadable; with an empty id the text says so and made
    // stays {}.
    if (!unread.id_readable.empty()) made["idReadable"] = unread.id_readable;
    std::string done = unread.id_readable.empty() ? std::string("Created the issue (its id was not found in the reply)")
                                                  : fmt::format("Created issue {}", unread.id_readable);
    return std::pair{std::move(done), std::move(made)};
  });
}

ToolAnswer update_issue(ToolClient client, UpdateIssueArgs args) {
  api::ApiResult<models::Issue> updated = api::update_issue(*client, args.issue_id, args.summary, args.description);
  // The caller already named the issue, so the unread reply is not consulted. Capturing args by
  // reference is enough because issue_written calls the lambda before it returns.
  return issue_written(*client, std::move(updated), [&](const client::ClientError::Unread&) {
    json::Json made = json::Json::object();
    made["issue_id"] = args.issue_id;
    return std::pair{fmt::format("Updated issue {}", args.issue_id), std::move(made)};
  });
}

ToolAnswer delete_issue(ToolClient client, DeleteIssueArgs args) {
  if (auto done = api::delete_issue(*client, args.issue_id); !done) return std::unexpected(internal(done.error()));
  json::Json result = json::Json::object();
  result["ok"] = true;
  result["deleted_issue_id"] = args.issue_id;
  return util::json(result);
}

ToolAnswer apply_command(ToolClient client, ApplyCommandArgs args, std::string_view tool) {
  // An absent dry_run counts as false, so the command is applied unless the caller asks otherwise.
  // Each path in this branch returns, so it does not reach apply_command_one.
  if (args.dry_run.value_or(false)) {
    auto assist = api::assist_command(*client, args.command, {args.issue_id});
    if (!assist) return std::unexpected(internal(assist.error()));
    json::Json preview = json::Json::object();
    preview["endpoint"] = "/api/commands/assist";
    // Parse problems do not fail the dry run: they show as has_errors in a successful answer, and
    // a failed assist request is what ends in an error.
    preview["has_errors"] = assist->has_errors();
    preview["commands"] = api::collect_command_descriptions(*assist);
    return util::dry_run_envelope(tool, args, json::RawValue(std::move(preview)));
  }
  if (auto done = api::apply_command_one(*client, args.command, args.issue_id); !done)
    return std::unexpected(internal(done.error()));
  json::Json result = json::Json::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["command"] = args.command;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::issues
