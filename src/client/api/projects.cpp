/*
 * Looks up, creates and deletes projects through the admin REST paths, and reads the values of a
 * project's State field. Lookups fetch the project list and match the short name locally, so
 * finding one key costs a read of the whole collection. Creation has two steps:
 * plan_create_project validates the input with reads and fills a CreateProjectPlan, which
 * create_project then posts. Deletion resolves the key to an id, sends the DELETE and lists the
 * projects again to confirm it.
 */
#include "client/api/projects.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "base/text.h"
#include "base/url.h"
#include "client/api/records.h"
#include "client/api/users.h"
#include "client/paging.h"

namespace orvane::api {
namespace {

// Compares exactly, so case matters: "abc" does not find "ABC". The pointer refers into `projects`
// and is valid only while that vector lives unchanged; nullptr means no match.
const models::Project* find_by_short_name(const std::vector<models::Project>& projects, std::string_view short_name) {
  for (const auto& project : projects)
    if (project.shortName == short_name) return &project;
  return nullptr;
}

}  // namespace

// Leaves out the fields query that create_project adds, so the result describes the request and is
// not the path that is sent.
std::string CreateProjectPlan::endpoint() const {
  if (!template_name) return "POST /api/admin/projects";
  return fmt::format("POST /api/admin/projects?template={}", *template_name);
}

json::Json CreateProjectPlan::body() const {
  json::Json body = json::Json::object();
  body["shortName"] = short_name;
  body["name"] = name;
  // The double braces matter: they give the object {"id": ...}, where a single pair of braces
  // would give the array ["id", ...]. The login stays in the plan and is not sent.
  body["leader"] = json::Json{{"id", leader_id}};
  if (!description.empty()) body["description"] = description;
  return body;
}

ApiResult<std::vector<models::Project>> list_projects(const client::Client& client) {
  return fetch_all_records<models::Project>(client, fmt::format("/api/admin/projects?fields={}", PROJECT_FIELDS));
}

ApiResult<models::Project> get_project(const client::Client& client, std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto projects, list_projects(client));
  const models::Project* project = find_by_short_name(projects, short_name);
  if (project == nullptr) return std::unexpected(ApiError::invalid(fmt::format("project '{}' not found", short_name)));
  // Copies the record out, since `project` points into the local vector that is freed on return.
  return *project;
}

ApiResult<std::string> resolve_project_id(const client::Client& client, std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  return std::move(project.id);
}

// The checks that need no server come first, so a blank key, a blank name or an unknown template
// fails before any request is made.
ApiResult<CreateProjectPlan> plan_create_project(const client::Client& client, std::string_view short_name,
                                                 std::string_view name, std::optional<std::string_view> description,
                                                 std::optional<std::string_view> leader_login,
                                                 std::optional<std::string_view> template_name) {
  CreateProjectPlan plan;
  plan.short_name = text::trim(short_name);
  if (plan.short_name.empty()) return std::unexpected(ApiError::invalid("project key is required"));
  plan.name = text::trim(name);
  if (plan.name.empty()) return std::unexpected(ApiError::invalid("project name is required"));
  if (description) plan.description = text::trim(*description);

  // A template that is blank after trimming counts as none. " Kanban " becomes "kanban" and is
  // accepted; "waterfall" is refused with the list of known names.
  if (template_name && !text::trim(*template_name).empty()) {
    std::string wanted = text::ascii_lower(text::trim(*template_name));
    bool known = false;
    for (std::string_view t : kProjectTemplates) known = known || t == wanted;
    if (!known)
      return std::unexpected(ApiError::invalid(fmt::format("unknown project template '{}'; expected one of {}", wanted,
                                                           fmt::join(kProjectTemplates, ", "))));
    plan.template_name = std::move(wanted);
  }

  // The trimmed key is the one compared, so " ABC " collides with an existing "ABC", and the error
  // carries that project's id.
  ORVANE_TRY_ASSIGN(auto projects, list_projects(client));
  if (const auto* existing = find_by_short_name(projects, plan.short_name))
    return std::unexpected(
        ApiError::invalid(fmt::format("project '{}' already exists ({})", plan.short_name, existing->id)));

  // An absent login and a blank one both end up empty here, which selects the authenticated user
  // below.
  const std::string_view login = leader_login ? text::trim(*leader_login) : std::string_view();
  models::User leader;
  if (!login.empty()) {
    // Whatever stopped the read, the caller can only fix the login.
    auto user = get_user(client, login);
    if (!user) return std::unexpected(ApiError::invalid(fmt::format("user '{}' not found", login)));
    leader = std::move(*user);
  } else {
    // A failure of this read is passed on unchanged, unlike that of a named login, which is
    // reported as a user not found.
    ORVANE_TRY_ASSIGN(leader, get_user_me(client));
  }
  plan.leader_id = std::move(leader.id);
  // Taken from the user record rather than the argument, so it is also filled in when no login was
  // given.
  plan.leader_login = std::move(leader.login);
  return plan;
}

// Sends the plan as it stands and repeats none of the planning checks.
ApiResult<models::Project> create_project(const client::Client& client, const CreateProjectPlan& plan) {
  std::string path = fmt::format("/api/admin/projects?fields={}", PROJECT_FIELDS);
  // The query is already opened by "?fields=", so the template joins with "&". It is encoded here,
  // while endpoint() shows it raw.
  if (plan.template_name) path += "&template=" + url::percent_encode_component(*plan.template_name);
  auto created = post_record<models::Project>(client, path, plan.body());
  if (!created)
    return std::unexpected(require_permission(std::move(created).error(), "Create Project",
                                              fmt::format("creating project '{}'", plan.short_name)));
  return created;
}

ApiResult<models::Project> delete_project(const client::Client& client, std::string_view short_name) {
  // The id serves twice, in the path and to recognise the project in the later listing. A
  // different project with the same short name would therefore not be mistaken for this one.
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  auto deleted =
      client.delete_ignore(fmt::format("/api/admin/projects/{}", url::percent_encode_component(project.id)));
  if (!deleted)
    return std::unexpected(require_permission(ApiError(std::move(deleted).error()), "Delete Project",
                                              fmt::format("deleting project '{}'", short_name)));
  // An accepted DELETE is not taken as proof. If this listing itself fails, its error is returned
  // although the DELETE has already gone through.
  ORVANE_TRY_ASSIGN(auto after, list_projects(client));
  for (const auto& p : after)
    if (p.id == project.id)
      return std::unexpected(ApiError::invalid(fmt::format(
          "project '{}' was not deleted; the API accepted the request but the project still exists", short_name)));
  return project;
}

// Shows the id as given, while delete_project percent-encodes it in the real path.
std::string delete_project_endpoint(std::string_view project_id) {
  return fmt::format("DELETE /api/admin/projects/{}", project_id);
}

// Walks the custom fields as raw JSON and skips an element whose parts are absent or of the wrong
// type, so an odd field does not fail the call. A state value that does not decode does fail it.
ApiResult<std::vector<models::BundleValue>> list_project_states(const client::Client& client,
                                                                std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto fields,
                    fetch_all_pages(client, fmt::format("/api/admin/projects/{}/customFields?fields={}",
                                                        url::percent_encode_component(project.id),
                                                        "field(name),bundle(values(name,description,isResolved))")));
  for (const auto& element : fields) {
    if (!element.is_object()) continue;
    auto field = element.find("field");
    if (field == element.end() || !field->is_object()) continue;
    auto name = field->find("name");
    // The type test must come before get_ref, which throws when the value is not a string.
    if (name == field->end() || !name->is_string() || name->get_ref<const std::string&>() != "State") continue;
    auto bundle = element.find("bundle");
    if (bundle == element.end() || !bundle->is_object()) continue;
    auto values = bundle->find("values");
    if (values == bundle->end() || !values->is_array()) continue;
    std::vector<models::BundleValue> states;
    for (const auto& value : *values) {
      auto state = record::decode_value<models::BundleValue>(value);
      if (!state)
        return std::unexpected(ApiError::invalid(fmt::format("decode state value: {}", state.error().to_string())));
      states.push_back(std::move(*state));
    }
    // The first State field with a usable bundle decides the result, even when its values array is
    // empty.
    return states;
  }
  return std::vector<models::BundleValue>{};
}

}  // namespace orvane::api
