// The sprints of a board named by the user: listing, creating, changing one
// (each write planned by reads only, then carried out).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/sprint.h"

namespace orvane::api {

// The projection of the sprint a create or an update returns.
inline constexpr std::string_view SPRINT_FIELDS = "id,name,isCurrent,start,finish,archived";

ApiResult<std::vector<models::Sprint>> list_sprints(const client::Client& client, std::string_view board_name);

// {"name", "start", "finish"}, each only when given; {} with nothing given.
json::Json build_sprint_body(std::optional<std::string_view> name, std::optional<std::int64_t> start,
                             std::optional<std::int64_t> finish);

// What creating or changing a sprint will send, resolved by reads only.
struct SprintWritePlan {
  std::string board_id;
  std::optional<std::string> sprint_id;  // the sprint changed; none for a create
  // What is sent; each only when given.
  std::optional<std::string> name;
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> finish;

  // "POST /api/agiles/{board}/sprints", with "/{sprint}" for a change; ids as they are, for dry runs.
  std::string endpoint() const;
  // build_sprint_body of what is given.
  json::Json body() const;
};

// The name is checked after trimming but sent as given.
ApiResult<SprintWritePlan> plan_create_sprint(const client::Client& client, std::string_view board_name,
                                              std::string_view sprint_name, std::optional<std::int64_t> start,
                                              std::optional<std::int64_t> finish);
// Plans the change of the first sprint named exactly `sprint_name`; only what is given is sent.
ApiResult<SprintWritePlan> plan_update_sprint(const client::Client& client, std::string_view board_name,
                                              std::string_view sprint_name, std::optional<std::string_view> new_name,
                                              std::optional<std::int64_t> start, std::optional<std::int64_t> finish);
// Sends the plan once and returns the sprint as the server answers it.
ApiResult<models::Sprint> send_sprint_write(const client::Client& client, const SprintWritePlan& plan);

// plan_create_sprint, then send_sprint_write.
ApiResult<models::Sprint> create_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::int64_t> start,
                                        std::optional<std::int64_t> finish);

// plan_update_sprint, then send_sprint_write.
ApiResult<models::Sprint> update_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::string_view> new_name,
                                        std::optional<std::int64_t> start, std::optional<std::int64_t> finish);

}  // namespace orvane::api
