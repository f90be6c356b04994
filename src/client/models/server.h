// Saved searches and the server's version record.
#pragma once

#include <optional>
#include <string>

#include "base/record.h"

namespace orvane::models {

// The members are plain strings, so a default-made record compares equal to one whose three values
// are all empty.
struct SavedQuery {
  std::string id;
  std::string name;
  std::string query;
  bool operator==(const SavedQuery&) const = default;
};

// Both members are optional, which keeps a value that was not given distinct from an empty one:
// nullopt and "" compare unequal.
struct ServerConfig {
  std::optional<std::string> version;
  std::optional<std::string> build;
  bool operator==(const ServerConfig&) const = default;
};

constexpr auto describe(record::Of<SavedQuery>) {
  using namespace record;
  return schema<SavedQuery>("SavedQuery",
                            field("id", &SavedQuery::id, null_empty),
                            field("name", &SavedQuery::name, null_empty),
                            field("query", &SavedQuery::query, null_empty));
}

// Neither field carries a flag, unlike those of SavedQuery, whose members are not optional.
constexpr auto describe(record::Of<ServerConfig>) {
  using namespace record;
  return schema<ServerConfig>("ServerConfig",
                              field("version", &ServerConfig::version),
                              field("build", &ServerConfig::build));
}

}  // namespace orvane::models
