// YouTrack commands applied to issues, their preview, and sprint membership
// set by command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/command.h"

namespace orvane::api {

// Applies `command` to the issues in the order given; the text and ids are
// sent unchanged. An empty id list is sent too.
ApiResult<void> apply_command(const client::Client& client, std::string_view command,
                              const std::vector<std::string>& issue_ids);
ApiResult<void> apply_command_one(const client::Client& client, std::string_view command, std::string_view issue_id);

// How YouTrack would parse `command` for these issues; nothing is applied.
ApiResult<models::CommandAssist> assist_command(const client::Client& client, std::string_view command,
                                                const std::vector<std::string>& issue_ids);

// Puts the issues on a sprint of an agile board with the command
// "Board {board} {sprint}".
ApiResult<void> set_issues_sprint(const client::Client& client, const std::vector<std::string>& issue_ids,
                                  std::string_view board, std::string_view sprint);

// One {"description", "error", "delete"} row per parsed command, in reply
// order, the description without markup.
std::vector<json::Json> collect_command_descriptions(const models::CommandAssist& assist);

}  // namespace orvane::api
