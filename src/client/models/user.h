// User accounts and the short author reference embedded in content.
#pragma once

#include <string>

#include "base/record.h"

namespace orvane::models {

// Also embedded by value as a project's leader and a team's members, so a member added here joins
// their equality too.
struct User {
  std::string id;
  std::string login;
  std::string fullName;
  std::string email;
  bool banned = false;
  bool operator==(const User&) const = default;
};

// It has no id, so two authors are equal when login and fullName match. Either may be empty;
// output::author_name() then falls back from fullName to login to "unknown".
struct Author {
  std::string login;
  std::string fullName;
  bool operator==(const Author&) const = default;
};

constexpr auto describe(record::Of<User>) {
  using namespace record;
  return schema<User>("User",
                      field("id", &User::id, null_empty),
                      field("login", &User::login, null_empty),
                      field("fullName", &User::fullName, null_empty),
                      field("email", &User::email, null_empty),
                      field("banned", &User::banned));
}

// Both fields carry null_empty, as the same two do in User.
constexpr auto describe(record::Of<Author>) {
  using namespace record;
  return schema<Author>("Author",
                        field("login", &Author::login, null_empty),
                        field("fullName", &Author::fullName, null_empty));
}

}  // namespace orvane::models
