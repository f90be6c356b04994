// Custom fields of projects: the fields attached to a project, the
// instance-level fields and their bundles, attaching (from a plan checked by
// reads only) and detaching with a read-back. Replies are read leniently.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/fields.h"

namespace orvane::api {

inline constexpr std::string_view PROJECT_CUSTOM_FIELD_FIELDS =
    "id,$type,canBeEmpty,emptyFieldText,field(id,name,fieldType(id,valueType)),bundle(id,name,$type)";
inline constexpr std::string_view CUSTOM_FIELD_PROTOTYPE_FIELDS = "id,name,fieldType(id,valueType)";
inline constexpr std::string_view CUSTOM_FIELD_INSTANCE_FIELDS = "id,$type,project(shortName),bundle(id,name,$type)";
inline constexpr std::string_view FIELD_BUNDLE_FIELDS = "id,name,$type";

// One attachment of a field to a project, resolved by reads only; built by
// plan_attach_project_custom_field.
struct AttachFieldPlan {
  std::string project_id;
  std::string project_short_name;  // as the caller passed it
  std::string field_name;          // as the caller passed it
  std::string field_id;            // "" while the instance-level field is still to be created
  std::string field_value_type;
  std::string attach_type;  // the "$type" of the project field to create
  std::string bundle_id;    // "" when no bundle is bound
  std::string bundle_name;
  std::string bundle_type;
  std::optional<std::string> create_type;  // e.g. "enum[1]"; absent when the field exists
  bool can_be_empty = false;

  // "POST /api/admin/projects/<{short name}>/customFields".
  std::string endpoint() const;
  // {"$type", "field": {"id"}, "canBeEmpty", "bundle": {"id", "$type"} (only with a bundle)}.
  json::Json body() const;
};

// A project's id and one of its attached fields.
struct ResolvedProjectField {
  std::string project_id;
  models::ProjectCustomField field;
};

// The fields attached to the project with this id; `project_label` names it in messages.
ApiResult<std::vector<models::ProjectCustomField>> project_custom_fields_by_id(const client::Client& client,
                                                                               std::string_view project_id,
                                                                               std::string_view project_label);
ApiResult<std::vector<models::ProjectCustomField>> list_project_custom_fields(const client::Client& client,
                                                                              std::string_view short_name);
// The one attached field named exactly `field_name`.
ApiResult<ResolvedProjectField> resolve_project_custom_field(const client::Client& client, std::string_view short_name,
                                                             std::string_view field_name);

ApiResult<std::vector<models::CustomFieldPrototype>> list_custom_field_prototypes(const client::Client& client);
// The attachments of one instance-level field in every project.
ApiResult<std::vector<models::CustomFieldInstance>> list_custom_field_instances(const client::Client& client,
                                                                                std::string_view field_id);

// The bundles of one kind ("enum", "state", ...: see bundle_path_segment).
ApiResult<std::vector<models::FieldBundle>> list_field_bundles(const client::Client& client,
                                                               std::string_view segment);
// A bundle of the value type's kind, by exact id first, then by exact name.
ApiResult<models::FieldBundle> resolve_field_bundle(const client::Client& client, std::string_view value_type,
                                                    std::string_view name_or_id);
// The one bundle the field's attachments elsewhere agree on; its "$type" is empty.
ApiResult<models::FieldBundle> bundle_from_instances(std::string_view field_name,
                                                     const std::vector<models::CustomFieldInstance>& instances);

// Writes nothing; decides the attachment's type and bundle, never guessing.
ApiResult<AttachFieldPlan> plan_attach_project_custom_field(const client::Client& client, std::string_view short_name,
                                                            std::string_view field_name,
                                                            std::optional<std::string_view> bundle,
                                                            std::optional<std::string_view> create_type,
                                                            bool can_be_empty);

ApiResult<models::CustomFieldPrototype> create_custom_field_prototype(const client::Client& client,
                                                                      std::string_view field_name,
                                                                      std::string_view field_type);
// Creates the instance-level field first when the plan says so; no read-back.
ApiResult<models::ProjectCustomField> attach_project_custom_field(const client::Client& client,
                                                                  const AttachFieldPlan& plan);
// Detaches the field and checks that it is no longer attached; returns the
// attachment as it was.
ApiResult<models::ProjectCustomField> detach_project_custom_field(const client::Client& client,
                                                                  std::string_view short_name,
                                                                  std::string_view field_name);
// "DELETE /api/admin/projects/<{short name}>/customFields/{id}" for a dry run.
std::string detach_field_endpoint(std::string_view short_name, std::string_view project_field_id);

// Lenient: missing members read as "" and false.
models::ProjectCustomField parse_project_custom_field(const json::Json& value);

// "EnumProjectCustomField" for "enum" and so on; none outside the known types.
std::optional<std::string_view> project_custom_field_type(std::string_view value_type);
// The bundle kind in bundle paths; none for types without bundles.
std::optional<std::string_view> bundle_path_segment(std::string_view value_type);
// The field type without its "[...]" part: "enum[1]" gives "enum".
std::string value_type_of(std::string_view field_type);

}  // namespace orvane::api
