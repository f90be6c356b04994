// The account a token belongs to, as `auth login` and `auth verify` show it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::commands::auth {

// "login (Full Name)", or the bare login.
std::string display_name(std::string_view login, const std::optional<std::string>& full_name);

}  // namespace orvane::commands::auth
