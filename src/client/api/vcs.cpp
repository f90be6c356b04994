/*
 * Lists a project's VCS processors and creates, changes or deletes one. A short name is first
 * resolved by get_project, because the admin paths here are built from the project's id. Each
 * change turns the processors just read into a JSON list and posts it through
 * post_vcs_integration_settings. The reply decides the outcome: it must show a new id after a
 * create, the same id after an update and no such id after a delete.
 */
#include "client/api/vcs.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/record.h"
#include "base/text.h"
#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

// Cuts every trailing slash: "a/b//" becomes "a/b" and "/" becomes empty. The result views the
// caller's text and must not outlive it.
std::string_view without_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

struct ProjectProcessors {
  models::Project project;
  std::vector<models::VcsProcessor> processors;
};

// Takes the project's id, not its short name. A member that code here reads from a processor must
// be named in VCS_PROCESSOR_FIELDS, since a missing one parses as empty instead of failing.
ApiResult<std::vector<models::VcsProcessor>> processors_of(const client::Client& client, std::string_view project_id) {
  ORVANE_TRY_ASSIGN(auto reply, client.get_json(fmt::format("/api/admin/projects/{}?fields=plugins(vcsIntegrationSettings(processors({})))",
                                                            url::percent_encode_component(project_id),
                                                            VCS_PROCESSOR_FIELDS)));
  std::vector<models::VcsProcessor> out;
  for (const auto& element : processors_from_project_json(reply)) out.push_back(parse_vcs_processor(element));
  return out;
}

ApiResult<ProjectProcessors> project_with_processors(const client::Client& client, std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto processors, list_project_vcs_processors(client, short_name));
  return ProjectProcessors{std::move(project), std::move(processors)};
}

ApiError processor_not_found(std::string_view id, std::string_view short_name) {
  return ApiError::invalid(fmt::format("VCS processor '{}' not found on project '{}'", id, short_name));
}

}  // namespace

models::VcsProcessor parse_vcs_processor(const json::Json& value) { return record::fill<models::VcsProcessor>(value); }

std::vector<json::Json> processors_from_project_json(const json::Json& project) {
  // Walks down one key at a time by pointer, so nothing is copied until the array is reached. A
  // missing key or a value that is no object gives an empty list, not an error: {"plugins": null}
  // stops at the second key.
  const json::Json* at = &project;
  for (const char* key : {"plugins", "vcsIntegrationSettings", "processors"}) {
    if (!at->is_object()) return {};
    auto it = at->find(key);
    if (it == at->end()) return {};
    at = &*it;
  }
  if (!at->is_array()) return {};
  return std::vector<json::Json>(at->begin(), at->end());
}

json::Json processor_ref(const models::VcsProcessor& processor) {
  json::Json ref = json::Json::object();
  ref["id"] = processor.id;
  if (!processor.type.empty()) ref["$type"] = processor.type;
  return ref;
}

json::Json build_vcs_processor_body(std::optional<std::string_view> type, std::optional<std::string_view> server_id,
                                    std::optional<std::string_view> path,
                                    std::optional<std::string_view> branch_specification, std::optional<bool> enabled) {
  // Presence decides, not value: enabled = false or an empty path is still sent, while nullopt
  // leaves the member out. With only enabled = false given, the body is {"enabled": false}.
  json::Json body = json::Json::object();
  if (type) body["$type"] = *type;
  if (server_id) body["server"] = json::Json{{"id", *server_id}};
  if (path) body["path"] = *path;
  if (branch_specification) body["branchSpecification"] = *branch_specification;
  if (enabled) body["enabled"] = *enabled;
  return body;
}

ApiResult<std::vector<models::VcsProcessor>> list_project_vcs_processors(const client::Client& client,
                                                                         std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  return processors_of(client, project.id);
}

ApiResult<std::vector<json::Json>> post_vcs_integration_settings(const client::Client& client,
                                                                 std::string_view project_id,
                                                                 const std::vector<json::Json>& processors) {
  json::Json body = json::Json::object();
  // Set to an array first, so that an empty list is sent as [] and not as null, as when the last
  // processor is deleted.
  body["processors"] = json::Json::array();
  for (const auto& p : processors) body["processors"].push_back(p);
  ORVANE_TRY_ASSIGN(auto reply,
                    client.post_json(fmt::format("/api/admin/projects/{}/plugins/vcsIntegrationSettings?fields=processors({})",
                                                 url::percent_encode_component(project_id), VCS_PROCESSOR_FIELDS),
                                     body));
  // A reply without a processors array counts as an empty list, which create and update then
  // report as their processor not being returned.
  if (!reply.is_object()) return std::vector<json::Json>{};
  auto it = reply.find("processors");
  if (it == reply.end() || !it->is_array()) return std::vector<json::Json>{};
  return std::vector<json::Json>(it->begin(), it->end());
}

ApiResult<models::VcsProcessor> create_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                                             std::string_view server_url, std::string_view path,
                                                             std::optional<std::string_view> branch_specification,
                                                             std::optional<bool> enabled) {
  // Refused before any request is made. Trimming serves this check alone: " src " is accepted and
  // sent with its spaces.
  if (text::trim(path).empty()) return std::unexpected(ApiError::invalid("path is required"));
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  // The new processor names its server by id, so the URL is looked up among the configured
  // servers. `server` points into this vector, which must stay unchanged until the body is built.
  ORVANE_TRY_ASSIGN(auto servers, fetch_all_records<models::VcsServer>(client, "/api/admin/vcsServers?fields=id,url"));
  const std::string_view wanted = without_trailing_slashes(server_url);
  const models::VcsServer* server = nullptr;
  for (const auto& s : servers)
    if (without_trailing_slashes(s.url) == wanted) {
      server = &s;
      break;
    }
  if (server == nullptr)
    return std::unexpected(ApiError::invalid(fmt::format(
        "VCS server '{}' is not configured in YouTrack; add it under Administration > Integrations > VCS first",
        server_url)));

  // Used twice: as the references that keep the existing processors in the list, and as the ids a
  // new one is told apart from.
  ORVANE_TRY_ASSIGN(auto current, list_project_vcs_processors(client, short_name));
  std::vector<json::Json> list;
  for (const auto& p : current) list.push_back(processor_ref(p));
  list.push_back(build_vcs_processor_body(kNewVcsProcessorType, server->id, path, branch_specification, enabled));

  ORVANE_TRY_ASSIGN(auto returned, post_vcs_integration_settings(client, project.id, list));
  for (const auto& element : returned) {
    auto processor = parse_vcs_processor(element);
    // The request carries no id for the new processor, so it is found by elimination: with 1-1 and
    // 1-2 before, and 1-1, 1-2 and 1-3 in the reply, 1-3 is returned.
    const bool known = std::any_of(current.begin(), current.end(),
                                   [&](const models::VcsProcessor& p) { return p.id == processor.id; });
    if (!known) return processor;
  }
  return std::unexpected(ApiError::invalid("processor was created but was not returned by the project"));
}

ApiResult<models::VcsProcessor> update_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                                             std::string_view processor_id,
                                                             std::optional<std::string_view> path,
                                                             std::optional<std::string_view> branch_specification,
                                                             std::optional<bool> enabled) {
  ORVANE_TRY_ASSIGN(auto read, project_with_processors(client, short_name));
  const bool found = std::any_of(read.processors.begin(), read.processors.end(),
                                 [&](const models::VcsProcessor& p) { return p.id == processor_id; });
  if (!found) return std::unexpected(processor_not_found(processor_id, short_name));

  std::vector<json::Json> list;
  for (const auto& p : read.processors) {
    if (p.id != processor_id) {
      list.push_back(processor_ref(p));
      continue;
    }
    // The server is left out of the body, as this operation has no option for it. The builder
    // writes no id, so it is added next; it ties the entry to the existing processor.
    json::Json target = build_vcs_processor_body(p.type, std::nullopt, path, branch_specification, enabled);
    target["id"] = p.id;
    list.push_back(std::move(target));
  }

  ORVANE_TRY_ASSIGN(auto returned, post_vcs_integration_settings(client, read.project.id, list));
  for (const auto& element : returned) {
    auto processor = parse_vcs_processor(element);
    // The values handed back are those the server lists; they are not compared with the ones
    // requested.
    if (processor.id == processor_id) return processor;
  }
  return std::unexpected(
      ApiError::invalid(fmt::format("VCS processor '{}' was not returned after the update", processor_id)));
}

ApiResult<void> delete_project_vcs_processor(const client::Client& client, std::string_view short_name,
                                             std::string_view processor_id) {
  ORVANE_TRY_ASSIGN(auto read, project_with_processors(client, short_name));
  const bool found = std::any_of(read.processors.begin(), read.processors.end(),
                                 [&](const models::VcsProcessor& p) { return p.id == processor_id; });
  // Without this check an unknown id would post the unchanged list and then pass the test below,
  // reporting a deletion that never happened.
  if (!found) return std::unexpected(processor_not_found(processor_id, short_name));

  // Deleting means leaving out: of three processors, references to the other two are posted.
  std::vector<json::Json> list;
  for (const auto& p : read.processors)
    if (p.id != processor_id) list.push_back(processor_ref(p));

  ORVANE_TRY_ASSIGN(auto returned, post_vcs_integration_settings(client, read.project.id, list));
  // A successful post is not yet proof: if the id is still in the reply, the server kept the
  // processor, and that becomes an error.
  for (const auto& element : returned)
    if (parse_vcs_processor(element).id == processor_id)
      return std::unexpected(ApiError::invalid(
          fmt::format("VCS processor '{}' could not be removed via the API on this YouTrack; remove it from "
                      "Administration > Projects > {} > VCS in the web UI",
                      processor_id, short_name)));
  return {};
}

}  // namespace orvane::api
