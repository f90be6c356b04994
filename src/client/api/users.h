// Users and user groups.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/user.h"
#include "client/models/project.h"

namespace orvane::api {

inline constexpr std::string_view USER_FIELDS = "id,login,fullName,email,banned";

ApiResult<models::User> get_user_me(const client::Client& client);
ApiResult<models::User> get_user(const client::Client& client, std::string_view login);
// One page of at most `top` users; `query` filters when given and not empty.
ApiResult<std::vector<models::User>> list_users(const client::Client& client, std::optional<std::string_view> query,
                                                std::uint32_t top);
// The one group with exactly this name.
ApiResult<models::UserGroup> resolve_group(const client::Client& client, std::string_view name);

}  // namespace orvane::api
