// Projects: listing, lookup by short name, creation from a checked plan,
// deletion with a read-back, and the values of a project's "State" field.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/fields.h"
#include "client/models/project.h"

namespace orvane::api {

inline constexpr std::string_view PROJECT_FIELDS =
    "id,shortName,name,description,archived,leader(id,login,fullName,email,banned)";

// The templates a project may be created from, in the order messages list them.
inline constexpr std::string_view kProjectTemplates[] = {"kanban", "scrum"};

// One project creation, checked by reads only; built by plan_create_project.
struct CreateProjectPlan {
  std::string short_name;   // trimmed, never empty
  std::string name;         // trimmed, never empty
  std::string description;  // trimmed; "" when none
  std::string leader_id;
  std::string leader_login;
  std::optional<std::string> template_name;  // "kanban" or "scrum"

  // "POST /api/admin/projects", with "?template=..." when there is one.
  std::string endpoint() const;
  // {"shortName", "name", "leader": {"id"}, "description" (only when not empty)}.
  json::Json body() const;
};

// Every project, archived ones included, in server order.
ApiResult<std::vector<models::Project>> list_projects(const client::Client& client);
// The first project whose short name is exactly `short_name`.
ApiResult<models::Project> get_project(const client::Client& client, std::string_view short_name);
ApiResult<std::string> resolve_project_id(const client::Client& client, std::string_view short_name);

// Checks the inputs, that the key is free and who leads; writes nothing.
// Without a leader login the authenticated user leads.
ApiResult<CreateProjectPlan> plan_create_project(const client::Client& client, std::string_view short_name,
                                                 std::string_view name, std::optional<std::string_view> description,
                                                 std::optional<std::string_view> leader_login,
                                                 std::optional<std::string_view> template_name);
// The created project as the server returns it.
ApiResult<models::Project> create_project(const client::Client& client, const CreateProjectPlan& plan);

// Deletes the project and checks that it is no longer listed; returns the
// project as it was before.
ApiResult<models::Project> delete_project(const client::Client& client, std::string_view short_name);
// "DELETE /api/admin/projects/{id}" for a dry run.
std::string delete_project_endpoint(std::string_view project_id);

// The values of the project's "State" field, in bundle order; none when the
// project has no such field.
ApiResult<std::vector<models::BundleValue>> list_project_states(const client::Client& client,
                                                                std::string_view short_name);

}  // namespace orvane::api
