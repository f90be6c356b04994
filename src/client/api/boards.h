// Agile boards as a whole: listing, lookup by name, the full settings read,
// creation (planned by reads only, then carried out) and deletion.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/board.h"
#include "client/models/project.h"
#include "client/models/sprint.h"

namespace orvane::api {

// Every settings member of a board; the projects and sprints are read separately.
inline constexpr std::string_view BOARD_FIELDS =
    "id,name,owner(id,login,fullName,email,banned),"
    "columnSettings(id,field(id,name),columns(id,presentation,ordinal,isResolved,wipLimit(id,min,max),"
    "fieldValues(id,name,presentation))),"
    "swimlaneSettings(id,$type,enabled,field(id,name),values(id,name,presentation),"
    "defaultCardType(id,name,presentation)),"
    "sprintsSettings(id,disableSprints,isExplicit,explicitQuery,cardOnSeveralSprints,hideSubtasksOfCards,"
    "defaultSprint(id,name),sprintSyncField(id,name)),"
    "colorCoding(id,$type,prototype(id,name),projectColors(id,project(id,shortName,name),"
    "color(id,background,foreground))),"
    "cardSettings(id,fields(id,field(id,name),presentation)),"
    "estimationField(id,name),originalEstimationField(id,name),backlog(id,name,query),"
    "orphansAtTheTop,hideOrphansSwimlane,visibleFor(id,name,ringId),visibleForProjectBased,"
    "updateableBy(id,name,ringId),updateableByProjectBased,status(id,valid,hasJobs,errors,warnings)";

// The templates a new board can start from, in the order they are offered.
inline constexpr std::array<std::string_view, 2> BOARD_TEMPLATES = {"kanban", "scrum"};

// What creating a board will send, resolved by reads only.
struct CreateBoardPlan {
  std::string name;  // trimmed, never empty
  std::string owner_id;
  std::string owner;  // the owner's login
  std::vector<std::string> project_ids;
  std::vector<std::string> projects;  // short names, in the caller's order
  std::optional<std::string> template_name;  // trimmed and lower-cased

  // "POST /api/agiles" or "POST /api/agiles?template={}", for dry runs.
  std::string endpoint() const;
  // {"name", "owner": {"id"}, "projects": [{"id"}, ...]}
  json::Json body() const;
  // {"owner", "owner_id", "projects", "project_ids", "template"}, shown beside a dry run.
  json::Json resolved() const;
};

// Boards with their id and name only, in server order.
ApiResult<std::vector<models::AgileBoard>> list_boards(const client::Client& client);
// The one board with exactly this name.
ApiResult<models::AgileBoard> resolve_board(const client::Client& client, std::string_view name);
// Every sprint of the board, in server order.
ApiResult<std::vector<models::Sprint>> fetch_all_sprints(const client::Client& client, std::string_view board_id);
// The board with all its settings, projects and sprints.
ApiResult<models::AgileBoard> read_board(const client::Client& client, std::string_view board_id);
ApiResult<models::AgileBoard> get_board(const client::Client& client, std::string_view name);
// The project whose short name, else whose name, is exactly `text`.
ApiResult<models::Project> resolve_board_project(const client::Client& client, std::string_view text);

ApiResult<CreateBoardPlan> plan_create_board(const client::Client& client, std::string_view name,
                                             const std::vector<std::string>& projects,
                                             std::optional<std::string_view> owner_login,
                                             std::optional<std::string_view> template_name);
// Sends the plan and returns the new board as read back.
ApiResult<models::AgileBoard> create_board(const client::Client& client, const CreateBoardPlan& plan);
// Deletes the board and proves it gone; returns the board as resolved before.
ApiResult<models::AgileBoard> delete_board(const client::Client& client, std::string_view name);

// "DELETE /api/agiles/{}" with the id as it is, for dry runs.
std::string delete_board_endpoint(std::string_view board_id);

// One row per sprint for the board settings report: name, start, finish
// ("YYYY-MM-DD" or "-"), current and archived ("yes"/"no").
std::vector<std::array<std::string, 5>> sprint_settings_rows(const std::vector<models::Sprint>& sprints);

}  // namespace orvane::api
