// A board's colour coding and swimlane settings: records chosen by their
// "$type" member, with an Unknown kind for any other tag.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record.h"
#include "client/models/project.h"

namespace orvane::models {

// A custom field referred to by id and name.
struct AgileFieldRef {
  std::string id;
  std::string name;
  bool operator==(const AgileFieldRef&) const = default;
};

// Plain strings that start empty, so a default FieldStyle equals one whose three members were all
// set to "".
struct FieldStyle {
  std::string id;
  std::string background;
  std::string foreground;
  bool operator==(const FieldStyle&) const = default;
};

// Pairs a project with a style. Both are optional, and equality keeps absence apart from
// emptiness: a missing color differs from a FieldStyle with empty strings.
struct ProjectColor {
  std::string id;
  std::optional<Project> project;
  std::optional<FieldStyle> color;
  bool operator==(const ProjectColor&) const = default;
};

struct FieldBasedColorCoding {
  std::string id;
  // Holds just the id and name of the field, not its definition or its values.
  std::optional<AgileFieldRef> prototype;
  bool operator==(const FieldBasedColorCoding&) const = default;
};

struct ProjectBasedColorCoding {
  std::string id;
  // Equality compares the elements in order, so the same colours listed in another order make an
  // unequal record.
  std::vector<ProjectColor> projectColors;
  bool operator==(const ProjectBasedColorCoding&) const = default;
};

struct SwimlaneValue {
  std::string id;
  std::string name;
  std::string presentation;
  bool operator==(const SwimlaneValue&) const = default;
};

// Shares its first four members with IssueBasedSwimlanes but is a separate type, since the variant
// in SwimlaneSettings tells the two apart by type. A member added to both needs an entry in both
// describe overloads.
struct AttributeBasedSwimlanes {
  std::string id;
  bool enabled = false;
  std::optional<AgileFieldRef> field;
  std::vector<SwimlaneValue> values;
  bool operator==(const AttributeBasedSwimlanes&) const = default;
};

struct IssueBasedSwimlanes {
  std::string id;
  bool enabled = false;
  std::optional<AgileFieldRef> field;
  std::vector<SwimlaneValue> values;
  // The one member that AttributeBasedSwimlanes lacks. It is a single SwimlaneValue, held apart
  // from the values list, and nothing here ties it to an entry of that list.
  std::optional<SwimlaneValue> defaultCardType;
  bool operator==(const IssueBasedSwimlanes&) const = default;
};

struct ColorCoding {
  using FieldBased = FieldBasedColorCoding;
  using ProjectBased = ProjectBasedColorCoding;
  // Another kind of colour coding; nothing of it is kept.
  struct Unknown {
    // With no members to compare, two Unknown values are equal, even if they stand for different
    // tags.
    bool operator==(const Unknown&) const = default;
  };
  // Without the initializer a variant starts as its first alternative, so a default ColorCoding
  // would pass for a field-based one with an empty id.
  std::variant<FieldBased, ProjectBased, Unknown> kind = Unknown{};
  // Compares which alternative is held before its contents: a FieldBased and a ProjectBased with
  // the same id are unequal.
  bool operator==(const ColorCoding&) const = default;
};

struct SwimlaneSettings {
  using AttributeBased = AttributeBasedSwimlanes;
  using IssueBased = IssueBasedSwimlanes;
  // Another kind of swimlanes; nothing of it is kept.
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  // Starts as Unknown for the same reason as in ColorCoding: otherwise a default value would look
  // like attribute-based swimlanes that are switched off.
  std::variant<AttributeBased, IssueBased, Unknown> kind = Unknown{};
  bool operator==(const SwimlaneSettings&) const = default;
};

// The unnamed parameter carries only a type, which selects the overload. Because that type names a
// struct of this namespace, argument-dependent lookup can find describe from code outside it, so
// each overload has to stay beside its struct.
constexpr auto describe(record::Of<AgileFieldRef>) {
  using namespace record;
  return schema<AgileFieldRef>("AgileFieldRef",
                               field("id", &AgileFieldRef::id, null_empty),
                               field("name", &AgileFieldRef::name, null_empty));
}

constexpr auto describe(record::Of<FieldStyle>) {
  using namespace record;
  return schema<FieldStyle>("FieldStyle",
                            field("id", &FieldStyle::id, null_empty),
                            field("background", &FieldStyle::background, null_empty),
                            field("foreground", &FieldStyle::foreground, null_empty));
}

constexpr auto describe(record::Of<ProjectColor>) {
  using namespace record;
  // The two optional members carry omit_absent, while the plain string id carries null_empty.
  return schema<ProjectColor>("ProjectColor",
                              field("id", &ProjectColor::id, null_empty),
                              field("project", &ProjectColor::project, omit_absent),
                              field("color", &ProjectColor::color, omit_absent));
}

constexpr auto describe(record::Of<FieldBasedColorCoding>) {
  using namespace record;
  return schema<FieldBasedColorCoding>(
      "FieldBasedColorCoding", field("id", &FieldBasedColorCoding::id, null_empty),
      field("prototype", &FieldBasedColorCoding::prototype, omit_absent));
}

constexpr auto describe(record::Of<ProjectBasedColorCoding>) {
  using namespace record;
  // A list has no absent state as an optional does, so projectColors is given without a policy.
  return schema<ProjectBasedColorCoding>(
      "ProjectBasedColorCoding", field("id", &ProjectBasedColorCoding::id, null_empty),
      field("projectColors", &ProjectBasedColorCoding::projectColors));
}

constexpr auto describe(record::Of<SwimlaneValue>) {
  using namespace record;
  return schema<SwimlaneValue>("SwimlaneValue",
                               field("id", &SwimlaneValue::id, null_empty),
                               field("name", &SwimlaneValue::name, null_empty),
                               field("presentation", &SwimlaneValue::presentation, null_empty));
}

constexpr auto describe(record::Of<AttributeBasedSwimlanes>) {
  using namespace record;
  // The JSON member "field" maps to a member also called field, while the outer field(...) is the
  // schema helper. The first string is the record's name, not the "$type" tag that selects it.
  return schema<AttributeBasedSwimlanes>(
      "AttributeBasedSwimlanes", field("id", &AttributeBasedSwimlanes::id, null_empty),
      field("enabled", &AttributeBasedSwimlanes::enabled),
      field("field", &AttributeBasedSwimlanes::field, omit_absent),
      field("values", &AttributeBasedSwimlanes::values));
}

constexpr auto describe(record::Of<IssueBasedSwimlanes>) {
  using namespace record;
  return schema<IssueBasedSwimlanes>(
      "IssueBasedSwimlanes", field("id", &IssueBasedSwimlanes::id, null_empty),
      field("enabled", &IssueBasedSwimlanes::enabled),
      field("field", &IssueBasedSwimlanes::field, omit_absent),
      field("values", &IssueBasedSwimlanes::values),
      field("defaultCardType", &IssueBasedSwimlanes::defaultCardType, omit_absent));
}

constexpr auto describe(record::Of<ColorCoding>) {
  using namespace record;
  // Unknown is not listed because it has no tag of its own. A further kind needs both a variant
  // member and an alternative here.
  return tagged("ColorCoding", &ColorCoding::kind,
                alternative<FieldBasedColorCoding>("FieldBasedColorCoding"),
                alternative<ProjectBasedColorCoding>("ProjectBasedColorCoding"));
}

constexpr auto describe(record::Of<SwimlaneSettings>) {
  using namespace record;
  // These tags end in "SwimlaneSettings", unlike the struct and schema names:
  // "IssueBasedSwimlaneSettings" selects IssueBasedSwimlanes. Renaming a struct must leave the tag
  // text alone.
  return tagged("SwimlaneSettings", &SwimlaneSettings::kind,
                alternative<AttributeBasedSwimlanes>("AttributeBasedSwimlaneSettings"),
                alternative<IssueBasedSwimlanes>("IssueBasedSwimlaneSettings"));
}

}  // namespace orvane::models
