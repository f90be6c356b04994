/*
 * Resolves board and project names to ids through full listings, and builds board reads, creation
 * and deletion on those lookups. read_board joins three separate reads into one record and serves
 * get_board and create_board alike. Creation is split so that plan_create_board only reads and
 * validates, and create_board sends what the plan holds. delete_board does its own lookup, then
 * lists the boards again to check the result. Lookups match names exactly and report several
 * matches as an error instead of choosing one.
 */
#include "client/api/boards.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"
#include "client/api/users.h"
#include "client/output.h"

namespace orvane::api {
namespace {

// Gives "-" both for a missing time and for one the formatter returns no text for. A stored 0
// still goes to the formatter, because only absence is tested.
std::string ymd_or_dash(const std::optional<std::int64_t>& epoch_ms) {
  if (!epoch_ms) return "-";
  return output::format_ymd_utc(*epoch_ms).value_or("-");
}

}  // namespace

// Shows the request for a dry run only; create_board builds its own path, which also asks for the
// id and name in the reply.
std::string CreateBoardPlan::endpoint() const {
  if (!template_name) return "POST /api/agiles";
  return fmt::format("POST /api/agiles?template={}", *template_name);
}

// The template is not part of the body, as it travels in the query string. A plan for one project
// gives {"name": "Ops", "owner": {"id": "1-2"}, "projects": [{"id": "0-1"}]}.
json::Json CreateBoardPlan::body() const {
  json::Json projects_json = json::Json::array();
  for (const auto& id : project_ids) projects_json.push_back({{"id", id}});
  json::Json out = json::Json::object();
  out["name"] = name;
  out["owner"] = {{"id", owner_id}};
  out["projects"] = std::move(projects_json);
  return out;
}

json::Json CreateBoardPlan::resolved() const {
  json::Json out = json::Json::object();
  out["owner"] = owner;
  out["owner_id"] = owner_id;
  out["projects"] = projects;
  out["project_ids"] = project_ids;
  // The key is present even without a template, holding null, so the shape of the output does not
  // vary.
  out["template"] = template_name ? json::Json(*template_name) : json::Json(nullptr);
  return out;
}

ApiResult<std::vector<models::AgileBoard>> list_boards(const client::Client& client) {
  return fetch_all_records<models::AgileBoard>(client, "/api/agiles?fields=id,name");
}

// Compares against the whole listing, including case. The matches are moved out of the local list,
// and several of them give an error listing their ids, which are what tells such boards apart.
ApiResult<models::AgileBoard> resolve_board(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto boards, list_boards(client));
  std::vector<models::AgileBoard> matches;
  for (auto& board : boards)
    if (board.name == name) matches.push_back(std::move(board));
  if (matches.empty()) return std::unexpected(ApiError(ApiError::BoardNotFound{std::string(name)}));
  if (matches.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& board : matches) ids.push_back(board.id);
    return std::unexpected(ambiguous("board", name, ids));
  }
  return std::move(matches.front());
}

ApiResult<std::vector<models::Sprint>> fetch_all_sprints(const client::Client& client, std::string_view board_id) {
  return fetch_all_records<models::Sprint>(
      client, fmt::format("/api/agiles/{}/sprints?fields=id,name,isCurrent,start,finish",
                          url::percent_encode_component(board_id)));
}

// The settings request leaves out projects and sprints, so they are fetched page by page or whole
// by their own reads and put into the record here. If one of the three reads fails, the whole call
// fails and no partly filled board is returned.
ApiResult<models::AgileBoard> read_board(const client::Client& client, std::string_view board_id) {
  const std::string id = url::percent_encode_component(board_id);
  ORVANE_TRY_ASSIGN(auto board, get_record<models::AgileBoard>(client, fmt::format("/api/agiles/{}?fields={}", id,
                                                                                    BOARD_FIELDS)));
  ORVANE_TRY_ASSIGN(board.projects,
                    fetch_all_records<models::Project>(
                        client, fmt::format("/api/agiles/{}/projects?fields=id,shortName,name,archived", id)));
  // Takes the plain board_id, because fetch_all_sprints encodes it itself.
  ORVANE_TRY_ASSIGN(board.sprints, fetch_all_sprints(client, board_id));
  return board;
}

// The listing carries only ids and names, so the match supplies the id for a second, full read.
ApiResult<models::AgileBoard> get_board(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, name));
  return read_board(client, board.id);
}

// Short names are tried first, and names only if no short name matched. If "OPS" is the short name
// of one project and the name of another, the first one wins and the text is not ambiguous.
ApiResult<models::Project> resolve_board_project(const client::Client& client, std::string_view text) {
  ORVANE_TRY_ASSIGN(auto projects, list_projects(client));
  std::vector<models::Project> matches;
  for (const auto& project : projects)
    if (project.shortName == text) matches.push_back(project);
  if (matches.empty())
    for (const auto& project : projects)
      if (project.name == text) matches.push_back(project);
  if (matches.empty()) return std::unexpected(ApiError::invalid(fmt::format("project '{}' not found", text)));
  if (matches.size() > 1) {
    std::vector<std::string> candidates;
    for (const auto& project : matches) candidates.push_back(fmt::format("{} ({})", project.shortName, project.id));
    return std::unexpected(ambiguous("project", text, candidates));
  }
  return std::move(matches.front());
}

ApiResult<CreateBoardPlan> plan_create_board(const client::Client& client, std::string_view name,
                                             const std::vector<std::string>& projects,
                                             std::optional<std::string_view> owner_login,
                                             std::optional<std::string_view> template_name) {
  // The checks that need no server come first, so a missing name, an empty project list or an
  // unknown template fails without a request.
  CreateBoardPlan plan;
  plan.name = std::string(text::trim(name));
  if (plan.name.empty()) return std::unexpected(ApiError::invalid("board name is required"));
  if (projects.empty())
    return std::unexpected(
        ApiError::invalid("at least one --project is required: a board with no project has nothing to draw from"));
  // A blank template counts as none. Otherwise the text is trimmed and lower-cased before the
  // comparison, so " Scrum " is accepted and stored as "scrum".
  if (template_name && !text::trim(*template_name).empty()) {
    std::string lowered = text::ascii_lower(text::trim(*template_name));
    bool known = false;
    for (auto t : BOARD_TEMPLATES) known = known || lowered == t;
    if (!known)
      return std::unexpected(ApiError::invalid(fmt::format("unknown board template '{}'; expected one of {}", lowered,
                                                           fmt::join(BOARD_TEMPLATES, ", "))));
    plan.template_name = std::move(lowered);
  }

  // Refuses a name already in use, since a second board with that name would make resolve_board
  // report both as ambiguous. The comparison uses the trimmed name, which is the one that will be
  // sent.
  ORVANE_TRY_ASSIGN(auto boards, list_boards(client));
  for (const auto& board : boards)
    if (board.name == plan.name)
      return std::unexpected(ApiError::invalid(fmt::format("board '{}' already exists ({})", plan.name, board.id)));

  for (const auto& text : projects) {
    ORVANE_TRY_ASSIGN(auto project, resolve_board_project(client, text::trim(text)));
    // Both lists grow together, so position i in one and in the other describe the same project.
    plan.project_ids.push_back(std::move(project.id));
    plan.projects.push_back(std::move(project.shortName));
  }

  // With no login, or a blank one, the board belongs to the user the client is signed in as.
  // Either way the id and login come from the server's record and not from the caller's text.
  if (owner_login && !text::trim(*owner_login).empty()) {
    const std::string_view login = text::trim(*owner_login);
    auto user = get_user(client, login);
    if (!user) return std::unexpected(ApiError::invalid(fmt::format("user '{}' not found", login)));
    plan.owner_id = std::move(user->id);
    plan.owner = std::move(user->login);
  } else {
    ORVANE_TRY_ASSIGN(auto me, get_user_me(client));
    plan.owner_id = std::move(me.id);
    plan.owner = std::move(me.login);
  }
  return plan;
}

ApiResult<models::AgileBoard> create_board(const client::Client& client, const CreateBoardPlan& plan) {
  // The reply is limited to the id and name, as read_board fetches the rest. The template is
  // appended with "&" because the query has already begun.
  std::string path = "/api/agiles?fields=id,name";
  if (plan.template_name) path += "&template=" + url::percent_encode_component(*plan.template_name);
  // Client::post_json refuses a body that JSON cannot carry instead of throwing.
  auto reply = client.post_json(path, plan.body());
  if (!reply)
    return std::unexpected(require_permission(ApiError(std::move(reply).error()), "Update Project",
                                              fmt::format("creating board '{}'", plan.name)));
  // The id in the reply identifies the new board, so the read-back does not depend on its name.
  auto created = decode_tree<models::AgileBoard>(client, path, *reply);
  if (!created) return std::unexpected(ApiError(std::move(created).error()));
  return read_board(client, created->id);
}

// An ambiguous or unknown name stops here, before anything is deleted.
ApiResult<models::AgileBoard> delete_board(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, name));
  auto deleted = client.delete_ignore(fmt::format("/api/agiles/{}", url::percent_encode_component(board.id)));
  if (!deleted)
    return std::unexpected(require_permission(ApiError(std::move(deleted).error()), "Update Project",
                                              fmt::format("deleting board '{}'", name)));
  // An accepted request is not taken as proof. The board is searched for by id, so another board
  // with the same name does not matter. If this listing itself fails, an error is returned
  // although the delete was already accepted.
  ORVANE_TRY_ASSIGN(auto remaining, list_boards(client));
  for (const auto& other : remaining)
    if (other.id == board.id)
      return std::unexpected(ApiError::invalid(fmt::format(
          "board '{}' ({}) still exists after the delete; the server accepted the request without applying it", name,
          board.id)));
  // This record comes from the listing made before the delete, so it carries only the id and the
  // name.
  return board;
}

std::string delete_board_endpoint(std::string_view board_id) { return fmt::format("DELETE /api/agiles/{}", board_id); }

// Keeps the order of the input and drops nothing, so row i belongs to sprint i. A sprint without
// dates still gets its row, with "-" in both date cells.
std::vector<std::array<std::string, 5>> sprint_settings_rows(const std::vector<models::Sprint>& sprints) {
  std::vector<std::array<std::string, 5>> rows;
  rows.reserve(sprints.size());
  for (const auto& sprint : sprints)
    rows.push_back({sprint.name, ymd_or_dash(sprint.start), ymd_or_dash(sprint.finish),
                    sprint.isCurrent ? "yes" : "no", sprint.archived ? "yes" : "no"});
  return rows;
}

}  // namespace orvane::api
