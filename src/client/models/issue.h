// Issues with their custom fields and tags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "client/models/sprint.h"

namespace orvane::models {

// One custom field of an issue. The value keeps whatever shape the field's
// type gives it; readable text is made by the presentation helpers.
struct CustomField {
  std::string name;
  json::RawValue value;
  bool operator==(const CustomField&) const = default;
};

struct Tag {
  std::string id;
  std::string name;
  bool operator==(const Tag&) const = default;
};

struct Issue {
  std::string idReadable;
  std::string summary;
  std::string description;
  std::optional<std::int64_t> resolved;  // epoch milliseconds, UTC
  std::vector<CustomField> customFields;
  std::vector<Sprint> sprints;
  std::vector<Tag> tags;
  bool operator==(const Issue&) const = default;
};

constexpr auto describe(record::Of<CustomField>) {
  using namespace record;
  return schema<CustomField>("CustomField",
                             field("name", &CustomField::name, required),
                             field("value", &CustomField::value));
}

constexpr auto describe(record::Of<Tag>) {
  using namespace record;
  return schema<Tag>("Tag",
                     field("id", &Tag::id, null_empty),
                     field("name", &Tag::name, null_empty));
}

constexpr auto describe(record::Of<Issue>) {
  using namespace record;
  return schema<Issue>("Issue",
                       field("idReadable", &Issue::idReadable, required),
                       field("summary", &Issue::summary, null_empty),
                       field("description", &Issue::description, null_empty),
                       field("resolved", &Issue::resolved, omit_absent),
                       field("customFields", &Issue::customFields),
                       field("sprints", &Issue::sprints, omit_empty),
                       field("tags", &Issue::tags, omit_empty));
}

}  // namespace orvane::models
