// Argument records of the user tools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::mcp::tools::users {

// get_current_user.
struct NoArgs {
  std::optional<bool> dry_run;
  bool operator==(const NoArgs&) const = default;
};

// list_users. The default count is the tool's.
struct ListUsersArgs {
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
  std::optional<bool> dry_run;
  bool operator==(const ListUsersArgs&) const = default;
};

// get_user.
struct GetUserArgs {
  std::string login;
  std::optional<bool> dry_run;
  bool operator==(const GetUserArgs&) const = default;
};

std::string log_summary(const NoArgs& args);
std::string log_summary(const ListUsersArgs& args);
std::string log_summary(const GetUserArgs& args);

}  // namespace orvane::mcp::tools::users
