#include "client/api/sprints.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/boards.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

// The body goes through Client::post_json, which refuses text that JSON cannot carry.
ApiResult<models::Sprint> post_sprint(const client::Client& client, const std::string& path, const json::Json& body) {
  auto reply = client.post_json(path, body);
  if (!reply) return std::unexpected(ApiError(std::move(reply).error()));
  auto sprint = record::decode_value<models::Sprint>(*reply);
  if (!sprint)
    return std::unexpected(
        ApiError(client::ClientError(client::ClientError::Decode{client.url_for(path), sprint.error().to_string()})));
  return std::move(*sprint);
}

}  // namespace

ApiResult<std::vector<models::Sprint>> list_sprints(const client::Client& client, std::string_view board_name) {
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  return fetch_all_sprints(client, board.id);
}

json::Json build_sprint_body(std::optional<std::string_view> name, std::optional<std::int64_t> start,
                             std::optional<std::int64_t> finish) {
  json::Json body = json::Json::object();
  if (name) body["name"] = std::string(*name);
  if (start) body["start"] = *start;
  if (finish) body["finish"] = *finish;
  return body;
}

ApiResult<models::Sprint> create_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::int64_t> start,
                                        std::optional<std::int64_t> finish) {
  if (text::trim(sprint_name).empty()) return std::unexpected(ApiError::invalid("sprint name is required"));
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  return post_sprint(
      client, fmt::format("/api/agiles/{}/sprints?fields={}", url::percent_encode_component(board.id), SPRINT_FIELDS),
      build_sprint_body(sprint_name, start, finish));
}

ApiResult<models::Sprint> update_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::string_view> new_name,
                                        std::optional<std::int64_t> start, std::optional<std::int64_t> finish) {
  if (!new_name && !start && !finish)
    return std::unexpected(ApiError::invalid("nothing to update: pass at least one of --name, --start, --finish"));
  ORVANE_TRY_ASSIGN(auto board, resolve_board(client, board_name));
  ORVANE_TRY_ASSIGN(auto sprints, fetch_all_sprints(client, board.id));
  const models::Sprint* target = nullptr;
  for (const auto& sprint : sprints)
    if (sprint.name == sprint_name) {
      target = &sprint;
      break;
    }
  if (!target)
    return std::unexpected(ApiError(ApiError::SprintNotFound{std::string(sprint_name), std::string(board_name)}));
  return post_sprint(client,
                     fmt::format("/api/agiles/{}/sprints/{}?fields={}", url::percent_encode_component(board.id),
                                 url::percent_encode_component(target->id), SPRINT_FIELDS),
                     build_sprint_body(new_name, start, finish));
}

}  // namespace orvane::api
