// How a project is configured: bundles and their values, VCS servers, and the
// flattened custom-field and VCS-processor records, which are filled
// leniently from generic JSON by record::fill and never fail.
#pragma once

#include <string>

#include "base/record.h"

namespace orvane::models {

// Describes the bundle itself; its values are separate BundleValue records, and no list of them is
// held here.
struct FieldBundle {
  std::string id;
  std::string name;
  std::string type;  // JSON "$type"
  bool operator==(const FieldBundle&) const = default;
};

struct VcsServer {
  std::string id;
  std::string url;
  bool operator==(const VcsServer&) const = default;
};

// Carries no id, so values can be told apart only by their contents.
struct BundleValue {
  std::string name;
  std::string description;
  bool isResolved = false;
  bool operator==(const BundleValue&) const = default;
};

// An instance-level custom field definition.
struct CustomFieldPrototype {
  std::string id;
  std::string name;
  // Taken from inside the nested fieldType object, as is field_type_id, so the two describe the
  // type and not the field.
  std::string field_value_type;
  std::string field_type_id;
  bool operator==(const CustomFieldPrototype&) const = default;
};

// One project's attachment of an instance-level custom field.
struct CustomFieldInstance {
  std::string id;
  // Holds the "$type" text, which the two records below keep in a member called type.
  std::string entity_type;
  std::string project_short_name;
  std::string bundle_id;  // empty for a field without a bundle
  std::string bundle_name;
  bool operator==(const CustomFieldInstance&) const = default;
};

// Joins what JSON spreads over the attachment, its field and its bundle into one flat record.
// Plain strings mean that a missing part and an empty one look the same.
struct ProjectCustomField {
  std::string id;
  std::string type;  // JSON "$type"
  std::string name;
  // The id of the underlying field, while id above belongs to its attachment to the project.
  // Mixing them up compiles, since both are strings.
  std::string fieldId;
  std::string valueType;
  // Empty when there is no bundle to read, so test this before treating the field as one with a
  // fixed set of values.
  std::string bundleId;
  std::string bundleName;
  bool canBeEmpty = false;
  std::string emptyFieldText;
  bool operator==(const ProjectCustomField&) const = default;
};

// Flattens a processor together with the url and id of its server. The server's values are copies
// in this record, not a link to a VcsServer.
struct VcsProcessor {
  std::string id;
  std::string type;  // JSON "$type"
  bool enabled = false;
  std::string path;
  std::string branchSpecification;
  std::string committers;
  std::string serverUrl;
  std::string serverId;
  bool operator==(const VcsProcessor&) const = default;
};

constexpr auto describe(record::Of<FieldBundle>) {
  using namespace record;
  // The JSON name "$type" is mapped to the member type by hand. It is the one field here without
  // null_empty.
  return schema<FieldBundle>("FieldBundle",
                             field("id", &FieldBundle::id, null_empty),
                             field("name", &FieldBundle::name, null_empty),
                             field("$type", &FieldBundle::type));
}

constexpr auto describe(record::Of<VcsServer>) {
  using namespace record;
  return schema<VcsServer>("VcsServer",
                           field("id", &VcsServer::id, null_empty),
                           field("url", &VcsServer::url, null_empty));
}

constexpr auto describe(record::Of<BundleValue>) {
  using namespace record;
  return schema<BundleValue>("BundleValue",
                             field("name", &BundleValue::name, null_empty),
                             field("description", &BundleValue::description, null_empty),
                             field("isResolved", &BundleValue::isResolved));
}

constexpr auto describe(record::Of<CustomFieldPrototype>) {
  using namespace record;
  using P = CustomFieldPrototype;
  // Each entry gives the record's own name, the member, and the dotted path to read. For
  // {"fieldType":{"id":"x"}} the path "fieldType.id" puts "x" in field_type_id.
  return schema<P>("CustomFieldPrototype",
                   from_path("id", &P::id, "id"),
                   from_path("name", &P::name, "name"),
                   from_path("field_value_type", &P::field_value_type, "fieldType.valueType"),
                   from_path("field_type_id", &P::field_type_id, "fieldType.id"));
}

constexpr auto describe(record::Of<CustomFieldInstance>) {
  using namespace record;
  using I = CustomFieldInstance;
  // The project and bundle parts come from nested objects, but "id" and "$type" are read at the
  // top level and so belong to the attachment.
  return schema<I>("CustomFieldInstance",
                   from_path("id", &I::id, "id"),
                   from_path("entity_type", &I::entity_type, "$type"),
                   from_path("project_short_name", &I::project_short_name, "project.shortName"),
                   from_path("bundle_id", &I::bundle_id, "bundle.id"),
                   from_path("bundle_name", &I::bundle_name, "bundle.name"));
}

constexpr auto describe(record::Of<ProjectCustomField>) {
  using namespace record;
  using F = ProjectCustomField;
  // The JSON root is the attachment, so the field's own data lies under "field":
  // {"id":"a","field":{"id":"b"}} gives id "a" and fieldId "b". CustomFieldPrototype reads
  // "fieldType.valueType" from its root, whereas the path here needs the "field." prefix.
  return schema<F>("ProjectCustomField",
                   from_path("id", &F::id, "id"),
                   from_path("$type", &F::type, "$type", omit_empty),
                   from_path("name", &F::name, "field.name"),
                   from_path("fieldId", &F::fieldId, "field.id"),
                   from_path("valueType", &F::valueType, "field.fieldType.valueType"),
                   from_path("bundleId", &F::bundleId, "bundle.id"),
                   from_path("bundleName", &F::bundleName, "bundle.name"),
                   from_path("canBeEmpty", &F::canBeEmpty, "canBeEmpty"),
                   from_path("emptyFieldText", &F::emptyFieldText, "emptyFieldText"));
}

constexpr auto describe(record::Of<VcsProcessor>) {
  using namespace record;
  using V = VcsProcessor;
  // Most names equal their paths; serverUrl and serverId are the ones lifted out of "server". Of
  // those two only serverId carries omit_empty, so the pair is not treated alike when empty.
  return schema<V>("VcsProcessor",
                   from_path("id", &V::id, "id"),
                   from_path("$type", &V::type, "$type", omit_empty),
                   from_path("enabled", &V::enabled, "enabled"),
                   from_path("path", &V::path, "path"),
                   from_path("branchSpecification", &V::branchSpecification, "branchSpecification"),
                   from_path("committers", &V::committers, "committers"),
                   from_path("serverUrl", &V::serverUrl, "server.url"),
                   from_path("serverId", &V::serverId, "server.id", omit_empty));
}

}  // namespace orvane::models
