/*
 * Lists, creates and changes the sprints of a board that the caller names as text. Each operation
 * first has resolve_board turn that text into a board, whose id the paths use. A write has two
 * steps: a planning function does the reads and fills a SprintWritePlan, then send_sprint_write
 * turns the plan into one POST. Whether sprint_id is set is what tells a change from a create,
 * both in the path sent and in the text of endpoint().
 */
#include "client/api/sprints.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/boards.h"
#include "client/api/records.h"

namespace orvane::api {
ApiResult<std::vector<models::Sprint>> list_sprints(const client::Client& client, std::string_view board_name) {
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  return fetch_all_sprints(client, board.id);
}

// An absent value leaves its key out rather than sending null. The test is for presence, not for
// zero, so a start of 0 alone gives {"start": 0}.
json::Json build_sprint_body(std::optional<std::string_view> name, std::optional<std::int64_t> start,
                             std::optional<std::int64_t> finish) {
  json::Json body = json::Json::object();
  if (name) body["name"] = std::string(*name);
  if (start) body["start"] = *start;
  if (finish) body["finish"] = *finish;
  return body;
}

std::string SprintWritePlan::endpoint() const {
  if (!sprint_id) return fmt::format("POST /api/agiles/{}/sprints", board_id);
  return fmt::format("POST /api/agiles/{}/sprints/{}", board_id, *sprint_id);
}

json::Json SprintWritePlan::body() const {
  // The view borrows from the plan's own name, and build_sprint_body copies it into the JSON
  // before returning.
  std::optional<std::string_view> given_name;
  if (name) given_name = *name;
  return build_sprint_body(given_name, start, finish);
}

ApiResult<SprintWritePlan> plan_create_sprint(const client::Client& client, std::string_view board_name,
                                              std::string_view sprint_name, std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> finish) {
  // Tested before the board is read, so a blank name costs no request.
  if (text::trim(sprint_name).empty()) return std::unexpected(ApiError::invalid("sprint name is required"));
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  // The nullopt in the sprint_id position is what marks the plan as a create.
  return SprintWritePlan{std::move(board.id), std::nullopt, std::string(sprint_name), start, finish};
}

ApiResult<SprintWritePlan> plan_update_sprint(const client::Client& client, std::string_view board_name,
                                              std::string_view sprint_name, std::optional<std::string_view> new_name,
                                              std::optional<std::int64_t> start, std::optional<std::int64_t> finish) {
  // Refused before any request, since the body would otherwise be {}.
  if (!new_name && !start && !finish)
    return std::unexpected(ApiError::invalid("nothing to update: pass at least one of --name, --start, --finish"));
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  ORVANE_TRY_ASSIGN(auto sprints, fetch_all_sprints(client, board.id));
  std::optional<std::string> name;
  if (new_name) name = std::string(*new_name);
  // The loop variable is not const so that the id can be moved out. Moving board.id inside the
  // loop is fine because the function returns at once.
  for (auto& sprint : sprints)
    if (sprint.name == sprint_name) return SprintWritePlan{std::move(board.id), std::move(sprint.id), name, start, finish};
  return std::unexpected(ApiError(ApiError::SprintNotFound{std::string(sprint_name), std::string(board_name)}));
}

// The body goes through Client::post_json, which refuses text that JSON cannot carry.
ApiResult<models::Sprint> send_sprint_write(const client::Client& client, const SprintWritePlan& plan) {
  // The sprint id has to go in before the query, so the fields are appended last. Board "1-2" and
  // sprint "3-4" give "/api/agiles/1-2/sprints/3-4?fields=...".
  std::string path = fmt::format("/api/agiles/{}/sprints", url::percent_encode_component(plan.board_id));
  if (plan.sprint_id) path += "/" + url::percent_encode_component(*plan.sprint_id);
  path += fmt::format("?fields={}", SPRINT_FIELDS);
  auto reply = client.post_json(path, plan.body());
  if (!reply) return std::unexpected(ApiError(std::move(reply).error()));
  // The POST has succeeded by now, so an error from here on does not mean that the sprint was left
  // unwritten.
  auto sprint = decode_tree<models::Sprint>(client, path, *reply);
  if (!sprint) return std::unexpected(ApiError(std::move(sprint).error()));
  return std::move(*sprint);
}

ApiResult<models::Sprint> create_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::int64_t> start,
                                        std::optional<std::int64_t> finish) {
  // A planning error returns here, before anything is written.
  ORVANE_TRY_ASSIGN(auto plan, plan_create_sprint(client, board_name, sprint_name, start, finish));
  return send_sprint_write(client, plan);
}

ApiResult<models::Sprint> update_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::string_view> new_name,
                                        std::optional<std::int64_t> start, std::optional<std::int64_t> finish) {
  // `sprint_name` only finds the sprint; `new_name` only goes into the body.
  ORVANE_TRY_ASSIGN(auto plan, plan_update_sprint(client, board_name, sprint_name, new_name, start, finish));
  return send_sprint_write(client, plan);
}

}  // namespace orvane::api
