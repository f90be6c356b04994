// Entries of an issue's history.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/record.h"
#include "client/models/user.h"

namespace orvane::models {

// Default construction leaves id empty, and equality rests on id alone.
struct ActivityCategory {
  std::string id;
  bool operator==(const ActivityCategory&) const = default;
};

struct ActivityCustomFieldRef {
  std::string name;
  bool operator==(const ActivityCustomFieldRef&) const = default;
};

// An empty customField and one holding a reference with an empty name compare unequal, so absence
// stays distinct from a blank name.
struct ActivityField {
  std::string name;
  std::optional<ActivityCustomFieldRef> customField;
  bool operator==(const ActivityField&) const = default;
};

// Equality is member by member: two entries with the same id still differ if, say, one has
// timestamp 0 and the other 5.
struct Activity {
  std::string id;
  std::int64_t timestamp = 0;  // epoch milliseconds, UTC
  Author author;
  ActivityCategory category;
  std::optional<ActivityField> field;
  json::RawValue added;    // as received; made readable by the history command
  json::RawValue removed;
  bool operator==(const Activity&) const = default;
};

// The unnamed parameter carries no data; its type alone picks this overload among the describe
// functions.
constexpr auto describe(record::Of<ActivityCategory>) {
  using namespace record;
  return schema<ActivityCategory>("ActivityCategory",
                                  field("id", &ActivityCategory::id, null_empty));
}

constexpr auto describe(record::Of<ActivityCustomFieldRef>) {
  using namespace record;
  return schema<ActivityCustomFieldRef>(
      "ActivityCustomFieldRef", field("name", &ActivityCustomFieldRef::name, null_empty));
}

constexpr auto describe(record::Of<ActivityField>) {
  using namespace record;
  // The optional customField passes no option, while name is marked null_empty.
  return schema<ActivityField>("ActivityField",
                               field("name", &ActivityField::name, null_empty),
                               field("customField", &ActivityField::customField));
}

constexpr auto describe(record::Of<Activity>) {
  using namespace record;
  // Only id is marked required; the other six fields pass no option. A member added to the struct
  // needs its own entry here to be part of the schema.
  return schema<Activity>("Activity",
                          field("id", &Activity::id, required),
                          field("timestamp", &Activity::timestamp),
                          field("author", &Activity::author),
                          field("category", &Activity::category),
                          field("field", &Activity::field),
                          field("added", &Activity::added),
                          field("removed", &Activity::removed));
}

}  // namespace orvane::models
