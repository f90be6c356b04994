// A project's VCS processors. The server takes the list only as a whole, so
// every change reads the list, sends it back complete (others as references,
// the changed one in full) and checks the list the server returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/fields.h"

namespace orvane::api {

inline constexpr std::string_view VCS_PROCESSOR_FIELDS = "id,$type,enabled,path,branchSpecification,committers,server(id,url)";
// The only kind of processor this client creates.
inline constexpr std::string_view kNewVcsProcessorType = "GiteaChangesProcessor";

ApiResult<std::vector<models::VcsProcessor>> list_project_vcs_processors(const client::Client& client,
                                                                         std::string_view short_name);
// Replaces the project's processors by `processors`; the reply's processors as raw JSON.
ApiResult<std::vector<json::Json>> post_vcs_integration_settings(const client::Client& client,
                                                                 std::string_view project_id,
                                                                 const std::vector<json::Json>& processors);
// A processor for the configured VCS server at `server_url` (trailing "/" ignored).
ApiResult<models::VcsProcessor> create_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                                             std::string_view server_url, std::string_view path,
                                                             std::optional<std::string_view> branch_specification,
                                                             std::optional<bool> enabled);
// Changes only the options given; returns the processor as the server lists it afterwards.
ApiResult<models::VcsProcessor> update_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                                             std::string_view processor_id,
                                                             std::optional<std::string_view> path,
                                                             std::optional<std::string_view> branch_specification,
                                                             std::optional<bool> enabled);
ApiResult<void> delete_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                             std::string_view processor_id);

// Lenient: missing members, or members of another kind, read as "" and false.
models::VcsProcessor parse_vcs_processor(const json::Json& value);
// plugins.vcsIntegrationSettings.processors of a project, or none.
std::vector<json::Json> processors_from_project_json(const json::Json& project);
// {"id"} and "$type" when known: how an unchanged processor is sent back.
json::Json processor_ref(const models::VcsProcessor& processor);
// "$type", "server": {"id"}, "path", "branchSpecification", "enabled": each only when given.
json::Json build_vcs_processor_body(std::optional<std::string_view> type, std::optional<std::string_view> server_id,
                                    std::optional<std::string_view> path,
                                    std::optional<std::string_view> branch_specification, std::optional<bool> enabled);

}  // namespace orvane::api
