/*
 * Reads users and groups from YouTrack over REST. The user calls each build one path with the
 * shared USER_FIELDS list and hand it to get_record, while a group is found by fetching the groups
 * and comparing names here.
 */
#include "client/api/users.h"

#include <fmt/format.h>

#include "base/url.h"
#include "client/api/records.h"

namespace orvane::api {

ApiResult<models::User> get_user_me(const client::Client& client) {
  return get_record<models::User>(client, fmt::format("/api/users/me?fields={}", USER_FIELDS));
}

ApiResult<models::User> get_user(const client::Client& client, std::string_view login) {
  // The login is percent-encoded so that a "/" or "?" in it stays inside its path segment.
  return get_record<models::User>(
      client, fmt::format("/api/users/{}?fields={}", url::percent_encode_component(login), USER_FIELDS));
}

ApiResult<std::vector<models::User>> list_users(const client::Client& client, std::optional<std::string_view> query,
                                                std::uint32_t top) {
  std::string path = fmt::format("/api/users?fields={}&$top={}", USER_FIELDS, top);
  if (query && !query->empty()) path += "&query=" + url::percent_encode_component(*query);
  return get_record<std::vector<models::User>>(client, path);
}

ApiResult<models::UserGroup> resolve_group(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto groups, fetch_all_records<models::UserGroup>(client, "/api/groups?fields=id,$type,name,ringId"));
  // Every exact, case-sensitive match is kept, because no match and several matches are different
  // errors; several are listed as "id (type)" to tell them apart.
  std::vector<models::UserGroup> matches;
  for (auto& group : groups)
    if (group.name == name) matches.push_back(std::move(group));
  if (matches.empty()) return std::unexpected(ApiError::invalid(fmt::format("group '{}' not found", name)));
  if (matches.size() > 1) {
    std::vector<std::string> candidates;
    for (const auto& group : matches) candidates.push_back(fmt::format("{} ({})", group.id, group.type));
    return std::unexpected(ambiguous("group", name, candidates));
  }
  return std::move(matches.front());
}

}  // namespace orvane::api
