// Agile boards and their column, card, sprint and status settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"
#include "client/models/board_variants.h"
#include "client/models/project.h"
#include "client/models/server.h"
#include "client/models/sprint.h"
#include "client/models/user.h"

namespace orvane::models {

// Three strings in a row: a positional initialiser with name and presentation swapped compiles
// without complaint, so keep the member order or name the members.
struct AgileColumnFieldValue {
  std::string id;
  std::string name;
  std::string presentation;
  bool operator==(const AgileColumnFieldValue&) const = default;
};

// A column's work-in-progress bounds; an absent bound means no bound.
struct WipLimit {
  std::string id;
  // An empty optional is not the same as zero: a limit with min 0 compares unequal to one with no
  // min, though both have the same max. Test for presence before reading the number.
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
  bool operator==(const WipLimit&) const = default;
};

// One column of a board, holding its limit and field values by value, so copying a column copies
// them too. WipLimit and AgileColumnFieldValue are defined above because the members need their
// complete types.
struct AgileColumn {
  std::string id;
  std::string presentation;
  std::int64_t ordinal = 0;
  bool isResolved = false;
  // Absence of the whole limit is distinct from a limit present with neither bound set; the two
  // compare unequal although neither bounds the column.
  std::optional<WipLimit> wipLimit;
  std::vector<AgileColumnFieldValue> fieldValues;
  bool operator==(const AgileColumn&) const = default;
};

// Ties the list of columns to one optional field reference. Equality compares the columns in
// sequence, so the same columns in another order make different settings, whatever their ordinal
// values say.
struct AgileColumnSettings {
  std::string id;
  std::optional<AgileFieldRef> field;
  std::vector<AgileColumn> columns;
  bool operator==(const AgileColumnSettings&) const = default;
};

// Wraps a field reference with an id and presentation of its own, so those two remain usable when
// field is empty.
struct CardSettingsField {
  std::string id;
  std::optional<AgileFieldRef> field;
  std::string presentation;
  bool operator==(const CardSettingsField&) const = default;
};

// An empty fields list is the default and is a valid value; there is no separate state for a list
// that was never given.
struct AgileCardSettings {
  std::string id;
  std::vector<CardSettingsField> fields;
  bool operator==(const AgileCardSettings&) const = default;
};

// The four flags are plain bools starting at false, so a flag that was never set cannot be told
// from one set to false. The query, default sprint and sync field are optional and do keep that
// difference.
struct SprintsSettings {
  std::string id;
  bool disableSprints = false;
  bool isExplicit = false;
  // Independent of explicitQuery as far as the type goes: nothing here ties the flag to the
  // query's presence, so check both.
  std::optional<std::string> explicitQuery;
  bool cardOnSeveralSprints = false;
  bool hideSubtasksOfCards = false;
  std::optional<Sprint> defaultSprint;
  std::optional<AgileFieldRef> sprintSyncField;
  bool operator==(const SprintsSettings&) const = default;
};

// A default-constructed status has valid false with both message lists empty, so empty errors
// alone do not mean the board is valid.
struct AgileStatus {
  std::string id;
  bool valid = false;
  bool hasJobs = false;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool operator==(const AgileStatus&) const = default;
};

// The root record, which owns everything nested in it by value: copying a board copies its
// projects, sprints and columns. Most members are optional, so a reader has to test each for
// presence before using it.
struct AgileBoard {
  std::string id;
  std::string name;
  std::optional<User> owner;
  std::vector<Project> projects;
  std::vector<Sprint> sprints;
  std::optional<AgileColumnSettings> columnSettings;
  std::optional<SwimlaneSettings> swimlaneSettings;
  std::optional<SprintsSettings> sprintsSettings;
  std::optional<ColorCoding> colorCoding;
  std::optional<AgileCardSettings> cardSettings;
  std::optional<AgileFieldRef> estimationField;
  std::optional<AgileFieldRef> originalEstimationField;
  std::optional<SavedQuery> backlog;
  // This and the other optional bools have three states: absent, false and true. Testing the
  // optional itself asks only whether a value is present, so one holding false still tests as
  // true; read the value for the answer.
  std::optional<bool> orphansAtTheTop;
  std::optional<bool> hideOrphansSwimlane;
  std::optional<UserGroup> visibleFor;
  std::optional<bool> visibleForProjectBased;
  std::optional<UserGroup> updateableBy;
  std::optional<bool> updateableByProjectBased;
  // An absent status is distinct from a present one whose valid is false.
  std::optional<AgileStatus> status;
  bool operator==(const AgileBoard&) const = default;
};

constexpr auto describe(record::Of<AgileColumnFieldValue>) {
  using namespace record;
  return schema<AgileColumnFieldValue>(
      "AgileColumnFieldValue", field("id", &AgileColumnFieldValue::id, null_empty),
      field("name", &AgileColumnFieldValue::name, null_empty),
      field("presentation", &AgileColumnFieldValue::presentation, null_empty));
}

constexpr auto describe(record::Of<WipLimit>) {
  using namespace record;
  // The bounds are the only optional members in this header described without omit_absent. Keep
  // that in mind before making them match the others.
  return schema<WipLimit>("WipLimit",
                          field("id", &WipLimit::id, null_empty),
                          field("min", &WipLimit::min),
                          field("max", &WipLimit::max));
}

constexpr auto describe(record::Of<AgileColumn>) {
  using namespace record;
  // wipLimit is marked omit_absent, but fieldValues passes no option, unlike the board's own
  // lists, which are marked omit_empty.
  return schema<AgileColumn>("AgileColumn",
                             field("id", &AgileColumn::id, null_empty),
                             field("presentation", &AgileColumn::presentation, null_empty),
                             field("ordinal", &AgileColumn::ordinal),
                             field("isResolved", &AgileColumn::isResolved),
                             field("wipLimit", &AgileColumn::wipLimit, omit_absent),
                             field("fieldValues", &AgileColumn::fieldValues));
}

constexpr auto describe(record::Of<AgileColumnSettings>) {
  using namespace record;
  // The key "field" names the member here, while field( is the record helper brought in by the
  // using directive; the member is reached only through its qualified pointer.
  return schema<AgileColumnSettings>(
      "AgileColumnSettings", field("id", &AgileColumnSettings::id, null_empty),
      field("field", &AgileColumnSettings::field, omit_absent),
      field("columns", &AgileColumnSettings::columns));
}

constexpr auto describe(record::Of<CardSettingsField>) {
  using namespace record;
  return schema<CardSettingsField>(
      "CardSettingsField", field("id", &CardSettingsField::id, null_empty),
      field("field", &CardSettingsField::field, omit_absent),
      field("presentation", &CardSettingsField::presentation, null_empty));
}

constexpr auto describe(record::Of<AgileCardSettings>) {
  using namespace record;
  // Only id carries an option; the fields list passes none, so it is described the same way as a
  // column's fieldValues.
  return schema<AgileCardSettings>("AgileCardSettings",
                                   field("id", &AgileCardSettings::id, null_empty),
                                   field("fields", &AgileCardSettings::fields));
}

constexpr auto describe(record::Of<SprintsSettings>) {
  using namespace record;
  // The options follow the member types: null_empty for the id, none for the four flags and
  // omit_absent for the three optionals.
  return schema<SprintsSettings>(
      "SprintsSettings", field("id", &SprintsSettings::id, null_empty),
      field("disableSprints", &SprintsSettings::disableSprints),
      field("isExplicit", &SprintsSettings::isExplicit),
      field("explicitQuery", &SprintsSettings::explicitQuery, omit_absent),
      field("cardOnSeveralSprints", &SprintsSettings::cardOnSeveralSprints),
      field("hideSubtasksOfCards", &SprintsSettings::hideSubtasksOfCards),
      field("defaultSprint", &SprintsSettings::defaultSprint, omit_absent),
      field("sprintSyncField", &SprintsSettings::sprintSyncField, omit_absent));
}

constexpr auto describe(record::Of<AgileStatus>) {
  using namespace record;
  // Neither message list is marked omit_empty, in contrast to projects and sprints on the board.
  return schema<AgileStatus>("AgileStatus",
                             field("id", &AgileStatus::id, null_empty),
                             field("valid", &AgileStatus::valid),
                             field("hasJobs", &AgileStatus::hasJobs),
                             field("errors", &AgileStatus::errors),
                             field("warnings", &AgileStatus::warnings));
}

constexpr auto describe(record::Of<AgileBoard>) {
  using namespace record;
  using B = AgileBoard;
  // The only schema in this header with required fields: id and name, where the nested records
  // mark their ids null_empty. The two lists are marked omit_empty and every optional member
  // omit_absent; a new optional member should follow suit to be treated alike.
  return schema<B>("AgileBoard",
                   field("id", &B::id, required),
                   field("name", &B::name, required),
                   field("owner", &B::owner, omit_absent),
                   field("projects", &B::projects, omit_empty),
                   field("sprints", &B::sprints, omit_empty),
                   field("columnSettings", &B::columnSettings, omit_absent),
                   field("swimlaneSettings", &B::swimlaneSettings, omit_absent),
                   field("sprintsSettings", &B::sprintsSettings, omit_absent),
                   field("colorCoding", &B::colorCoding, omit_absent),
                   field("cardSettings", &B::cardSettings, omit_absent),
                   field("estimationField", &B::estimationField, omit_absent),
                   field("originalEstimationField", &B::originalEstimationField, omit_absent),
                   field("backlog", &B::backlog, omit_absent),
                   field("orphansAtTheTop", &B::orphansAtTheTop, omit_absent),
                   field("hideOrphansSwimlane", &B::hideOrphansSwimlane, omit_absent),
                   field("visibleFor", &B::visibleFor, omit_absent),
                   field("visibleForProjectBased", &B::visibleForProjectBased, omit_absent),
                   field("updateableBy", &B::updateableBy, omit_absent),
                   field("updateableByProjectBased", &B::updateableByProjectBased, omit_absent),
                   field("status", &B::status, omit_absent));
}

}  // namespace orvane::models
