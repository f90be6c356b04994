// The sprints of a board named by the user: listing, creating, changing one.
#pragma once

#include <cstdint>
#include <optional>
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

// The name is checked after trimming but sent as given.
ApiResult<models::Sprint> create_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::int64_t> start,
                                        std::optional<std::int64_t> finish);

// Changes the first sprint named exactly `sprint_name`; only what is given is sent.
ApiResult<models::Sprint> update_sprint(const client::Client& client, std::string_view board_name,
                                        std::string_view sprint_name, std::optional<std::string_view> new_name,
                                        std::optional<std::int64_t> start, std::optional<std::int64_t> finish);

}  // namespace orvane::api
