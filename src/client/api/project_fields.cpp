/*
 * Reads the custom fields of projects, the instance-level fields and their bundles, and attaches
 * or detaches fields through the admin REST paths. Attaching has two stages: planning only reads
 * and settles the field, its type and its bundle, then a second function sends the writes that the
 * plan describes. Detaching resolves the name to an id, deletes, and reads the project's fields
 * again to confirm. Names are compared exactly, and a name that fits several entries is an error,
 * not a choice. One constant table ties value types to project field types and bundle paths.
 */
#include "client/api/project_fields.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <nlohmann/json.hpp>

#include "base/record.h"
#include "base/url.h"
#include "client/api/projects.h"
#include "client/api/records.h"
#include "client/paging.h"

namespace orvane::api {
namespace {

// An absent bundle_segment marks a value type that takes no bundle; the attach plan uses this to
// decide whether a bundle is needed or must be refused.
struct ValueTypeRow {
  std::string_view value_type;
  std::string_view project_field_type;
  std::optional<std::string_view> bundle_segment;
};

// Several value types share one project field type, as "date" and "integer" do, so the table can
// be read from value type to project field type but not the other way round.
constexpr ValueTypeRow kValueTypes[] = {
    {"enum", "EnumProjectCustomField", "enum"},
    {"user", "UserProjectCustomField", "user"},
    {"state", "StateProjectCustomField", "state"},
    {"build", "BuildProjectCustomField", "build"},
    {"version", "VersionProjectCustomField", "version"},
    {"ownedField", "OwnedProjectCustomField", "ownedField"},
    {"group", "GroupProjectCustomField", std::nullopt},
    {"text", "TextProjectCustomField", std::nullopt},
    {"period", "PeriodProjectCustomField", std::nullopt},
    {"date", "SimpleProjectCustomField", std::nullopt},
    {"date and time", "SimpleProjectCustomField", std::nullopt},
    {"integer", "SimpleProjectCustomField", std::nullopt},
    {"float", "SimpleProjectCustomField", std::nullopt},
    {"string", "SimpleProjectCustomField", std::nullopt},
};

// The match is exact and case-sensitive: "enum" finds its row, "Enum" gives null. The pointer
// leads into the constant table and the row's views into literals, so both stay valid for the
// whole run.
const ValueTypeRow* value_type_row(std::string_view value_type) {
  for (const auto& row : kValueTypes)
    if (row.value_type == value_type) return &row;
  return nullptr;
}

// Collects the elements through the pager before filling any of them. The first element that fails
// to fill ends the call with its error, so a caller gets the whole list or none of it.
template <class T>
ApiResult<std::vector<T>> fill_all(const client::Client& client, std::string_view path) {
  ORVANE_TRY_ASSIGN(auto elements, fetch_all_pages(client, path));
  std::vector<T> out;
  out.reserve(elements.size());
  for (const auto& element : elements) {
    ORVANE_TRY_ASSIGN(T filled, fill_tree<T>(client, path, element));
    out.push_back(std::move(filled));
  }
  return out;
}

}  // namespace

// Shows the short name in angle brackets, whereas the request sent by attach_project_custom_field
// is addressed by the project id.
std::string AttachFieldPlan::endpoint() const {
  return fmt::format("POST /api/admin/projects/<{}>/customFields", project_short_name);
}

// Reads field_id as it stands, which is "" while the field is still to be created.
// attach_project_custom_field therefore stores the id from the creation reply before it calls this
// for the request.
json::Json AttachFieldPlan::body() const {
  json::Json body = json::Json::object();
  body["$type"] = attach_type;
  body["field"] = json::Json{{"id", field_id}};
  body["canBeEmpty"] = can_be_empty;
  // Without a bundle the key is left out altogether, as for a "text" field.
  if (!bundle_id.empty()) body["bundle"] = json::Json{{"id", bundle_id}, {"$type", bundle_type}};
  return body;
}

// Has no client to ask, so it works from the given value alone, unlike the reads that go through
// fill_tree.
models::ProjectCustomField parse_project_custom_field(const json::Json& value) {
  return record::fill<models::ProjectCustomField>(value);
}

std::optional<std::string_view> project_custom_field_type(std::string_view value_type) {
  const auto* row = value_type_row(value_type);
  if (row == nullptr) return std::nullopt;
  return row->project_field_type;
}

// Gives nullopt both for an unknown value type and for a known one without bundles. A caller that
// must tell them apart needs project_custom_field_type, which is empty only for the unknown one.
std::optional<std::string_view> bundle_path_segment(std::string_view value_type) {
  const auto* row = value_type_row(value_type);
  if (row == nullptr) return std::nullopt;
  return row->bundle_segment;
}

// In "enum[1]" the bracket is at index 4, so the first four characters remain. Without a bracket
// find returns npos, and substr then keeps the whole text: "date" stays "date".
std::string value_type_of(std::string_view field_type) {
  return std::string(field_type.substr(0, field_type.find('[')));
}

// The path takes the project's id, while the label serves only the error text, so callers can show
// the short name that the user typed.
ApiResult<std::vector<models::ProjectCustomField>> project_custom_fields_by_id(const client::Client& client,
                                                                               std::string_view project_id,
                                                                               std::string_view project_label) {
  auto fields = fill_all<models::ProjectCustomField>(
      client, fmt::format("/api/admin/projects/{}/customFields?fields={}", url::percent_encode_component(project_id),
                          PROJECT_CUSTOM_FIELD_FIELDS));
  if (!fields)
    return std::unexpected(require_permission(std::move(fields).error(), "Read Project",
                                              fmt::format("reading the custom fields of project '{}'", project_label)));
  return fields;
}

ApiResult<std::vector<models::ProjectCustomField>> list_project_custom_fields(const client::Client& client,
                                                                              std::string_view short_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  return project_custom_fields_by_id(client, project.id, short_name);
}

ApiResult<ResolvedProjectField> resolve_project_custom_field(const client::Client& client, std::string_view short_name,
                                                             std::string_view field_name) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto fields, project_custom_fields_by_id(client, project.id, short_name));
  std::vector<models::ProjectCustomField> matches;
  // An element is moved out only once its name has matched, and the list is not read again after
  // the loop.
  for (auto& field : fields)
    if (field.name == field_name) matches.push_back(std::move(field));
  if (matches.empty())
    return std::unexpected(
        ApiError::invalid(fmt::format("field '{}' is not attached to project '{}'", field_name, short_name)));
  // Detaching deletes by the id found here, so picking one of several attachments could remove the
  // wrong one. The message lists the ids of them all.
  if (matches.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& m : matches) ids.push_back(m.id);
    return std::unexpected(ApiError::invalid(
        fmt::format("field '{}' is ambiguous on '{}': {} attachments share that name ({}); detach it from the web UI",
                    field_name, short_name, matches.size(), fmt::join(ids, ", "))));
  }
  return ResolvedProjectField{std::move(project.id), std::move(matches.front())};
}

ApiResult<std::vector<models::CustomFieldPrototype>> list_custom_field_prototypes(const client::Client& client) {
  return fill_all<models::CustomFieldPrototype>(
      client, fmt::format("/api/admin/customFieldSettings/customFields?fields={}", CUSTOM_FIELD_PROTOTYPE_FIELDS));
}

ApiResult<std::vector<models::CustomFieldInstance>> list_custom_field_instances(const client::Client& client,
                                                                                std::string_view field_id) {
  return fill_all<models::CustomFieldInstance>(
      client, fmt::format("/api/admin/customFieldSettings/customFields/{}/instances?fields={}",
                          url::percent_encode_component(field_id), CUSTOM_FIELD_INSTANCE_FIELDS));
}

ApiResult<std::vector<models::FieldBundle>> list_field_bundles(const client::Client& client,
                                                               std::string_view segment) {
  // The known segments are plain words, which encoding leaves as they are;
  // anything else cannot reach another path.
  return fetch_all_records<models::FieldBundle>(
      client, fmt::format("/api/admin/customFieldSettings/bundles/{}?fields={}", url::percent_encode_component(segment),
                          FIELD_BUNDLE_FIELDS));
}

// Ids are tried over the whole list before any name, so a bundle that happens to be named like
// another bundle's id cannot hide that other one.
ApiResult<models::FieldBundle> resolve_field_bundle(const client::Client& client, std::string_view value_type,
                                                    std::string_view name_or_id) {
  const auto segment = bundle_path_segment(value_type);
  if (!segment) return std::unexpected(ApiError::invalid(fmt::format("value type '{}' has no bundles", value_type)));
  ORVANE_TRY_ASSIGN(auto bundles, list_field_bundles(client, *segment));
  for (const auto& bundle : bundles)
    if (bundle.id == name_or_id) return bundle;
  // The pointers refer to elements of the local list, which must not change while they are in use;
  // the bundle returned is a copy.
  std::vector<const models::FieldBundle*> named;
  for (const auto& bundle : bundles)
    if (bundle.name == name_or_id) named.push_back(&bundle);
  if (named.size() == 1) return *named.front();
  if (named.size() > 1) {
    std::vector<std::string> ids;
    for (const auto* b : named) ids.push_back(b->id);
    return std::unexpected(ApiError::invalid(
        fmt::format("bundle name '{}' is ambiguous: {} '{}' bundles share it ({}); pass the bundle id instead",
                    name_or_id, named.size(), value_type, fmt::join(ids, ", "))));
  }
  // Reached only when neither an id nor a name fits, so the message offers the names of this
  // kind's bundles.
  std::vector<std::string> names;
  for (const auto& bundle : bundles) names.push_back(bundle.name);
  return std::unexpected(ApiError::invalid(fmt::format("bundle '{}' not found among the '{}' bundles; available: {}",
                                                       name_or_id, value_type, fmt::join(names, ", "))));
}

// Infers a bundle from the field's attachments to other projects, and only when they all point to
// the same one. Attachments without a bundle have no say.
ApiResult<models::FieldBundle> bundle_from_instances(std::string_view field_name,
                                                     const std::vector<models::CustomFieldInstance>& instances) {
  std::vector<models::FieldBundle> distinct;
  for (const auto& instance : instances) {
    if (instance.bundle_id.empty()) continue;
    bool seen = false;
    // Bundles are told apart by id, not by name. Bundle ids A, A and B leave two entries, which is
    // an error below; A and A leave one, which is returned. Two bundles with equal names but
    // different ids still count as two.
    for (const auto& b : distinct) seen = seen || b.id == instance.bundle_id;
    if (!seen) distinct.push_back(models::FieldBundle{instance.bundle_id, instance.bundle_name, ""});
  }
  if (distinct.empty())
    return std::unexpected(ApiError::invalid(
        fmt::format("custom field '{}' is not attached to any project yet, so its bundle cannot be inferred; "
                    "pass --bundle <NAME_OR_ID>",
                    field_name)));
  if (distinct.size() > 1) {
    std::vector<std::string> shown;
    for (const auto& b : distinct) shown.push_back(fmt::format("{} ({})", b.name, b.id));
    return std::unexpected(ApiError::invalid(
        fmt::format("custom field '{}' is attached elsewhere with {} different bundles ({}); pass --bundle <NAME_OR_ID>",
                    field_name, distinct.size(), fmt::join(shown, ", "))));
  }
  return std::move(distinct.front());
}

// Checks run in the order project, attached fields, instance-level field, attachment type, bundle,
// and the first failure ends the plan. All requests are reads, so a failed or discarded plan
// leaves nothing to undo.
ApiResult<AttachFieldPlan> plan_attach_project_custom_field(const client::Client& client, std::string_view short_name,
                                                            std::string_view field_name,
                                                            std::optional<std::string_view> bundle,
                                                            std::optional<std::string_view> create_type,
                                                            bool can_be_empty) {
  ORVANE_TRY_ASSIGN(auto project, get_project(client, short_name));
  ORVANE_TRY_ASSIGN(auto attached, project_custom_fields_by_id(client, project.id, short_name));
  // Comes before the other lookups, since a name already in use on the project rules out the
  // attachment whatever type or bundle was asked for.
  for (const auto& field : attached)
    if (field.name == field_name)
      return std::unexpected(ApiError::invalid(fmt::format("field '{}' is already attached to '{}' (bundle '{}')",
                                                           field_name, short_name,
                                                           field.bundleName.empty() ? "none" : field.bundleName)));

  AttachFieldPlan plan;
  plan.project_id = project.id;
  plan.project_short_name = short_name;
  plan.field_name = field_name;
  plan.can_be_empty = can_be_empty;

  ORVANE_TRY_ASSIGN(auto prototypes, list_custom_field_prototypes(client));
  std::vector<models::CustomFieldPrototype> same_name;
  for (auto& p : prototypes)
    if (p.name == field_name) same_name.push_back(std::move(p));
  // A single existing field wins even when create_type is given; create_type is then left unused
  // and plan.create_type stays absent, so no second field of that name is created.
  if (same_name.size() == 1) {
    plan.field_id = same_name.front().id;
    plan.field_value_type = same_name.front().field_value_type;
  } else if (same_name.empty() && create_type) {
    // Both forms are kept: "enum" is the key into the value type table, while the full "enum[1]"
    // is what the creation request sends as the field type id.
    plan.field_value_type = value_type_of(*create_type);
    plan.create_type = std::string(*create_type);
  } else if (same_name.empty()) {
    return std::unexpected(ApiError::invalid(
        fmt::format("custom field '{}' is not defined at the instance level; pass --create-type <FIELD_TYPE> "
                    "(e.g. enum[1]) to create the prototype first",
                    field_name)));
  } else {
    std::vector<std::string> shown;
    for (const auto& p : same_name) shown.push_back(fmt::format("{} ({})", p.id, p.field_type_id));
    return std::unexpected(ApiError::invalid(
        fmt::format("custom field '{}' is ambiguous: {} instance-level fields share that name ({}); this command "
                    "will not guess which one to attach",
                    field_name, same_name.size(), fmt::join(shown, ", "))));
  }

  // Stays empty for a field that is still to be created, as it has no id to look up. The type then
  // comes from the table, and a bundle cannot be inferred.
  std::vector<models::CustomFieldInstance> instances;
  if (!plan.field_id.empty()) {
    ORVANE_TRY_ASSIGN(instances, list_custom_field_instances(client, plan.field_id));
  }

  // The first attachment that reports a type decides; it takes precedence over the table, which is
  // only the fallback.
  for (const auto& instance : instances)
    if (!instance.entity_type.empty()) {
      plan.attach_type = instance.entity_type;
      break;
    }
  // Without a type from an attachment, the value type must be in the table: "enum" becomes
  // "EnumProjectCustomField", and an unknown value type is an error. With such a type, an unknown
  // value type passes this point and is treated below as having no bundle.
  if (plan.attach_type.empty()) {
    const auto type = project_custom_field_type(plan.field_value_type);
    if (!type)
      return std::unexpected(ApiError::invalid(
          fmt::format("custom field '{}' has the unsupported value type '{}'", field_name, plan.field_value_type)));
    plan.attach_type = *type;
  }

  // Four cases follow: a bundle kind with a named bundle resolves it, one without infers it, a
  // bundle given for a field that has none is refused, and neither leaves bundle_id "" so that
  // body() omits the key.
  const bool has_bundles = bundle_path_segment(plan.field_value_type).has_value();
  if (has_bundles && bundle) {
    ORVANE_TRY_ASSIGN(auto chosen, resolve_field_bundle(client, plan.field_value_type, *bundle));
    plan.bundle_id = std::move(chosen.id);
    plan.bundle_name = std::move(chosen.name);
    plan.bundle_type = std::move(chosen.type);
  } else if (has_bundles) {
    // For a new field the list of instances is empty and this fails, so creating a field of a
    // bundle kind requires the caller to name a bundle.
    ORVANE_TRY_ASSIGN(auto inferred, bundle_from_instances(field_name, instances));
    plan.bundle_id = std::move(inferred.id);
    plan.bundle_name = std::move(inferred.name);
    plan.bundle_type = std::move(inferred.type);
  } else if (bundle) {
    return std::unexpected(ApiError::invalid(fmt::format(
        "custom field '{}' is a '{}' field, which has no bundle; drop --bundle", field_name, plan.field_value_type)));
  }
  return plan;
}

// The query asks for the same members as the listing does, so that the reply carries the new
// field's id, which attach_project_custom_field needs next.
ApiResult<models::CustomFieldPrototype> create_custom_field_prototype(const client::Client& client,
                                                                      std::string_view field_name,
                                                                      std::string_view field_type) {
  json::Json body = json::Json::object();
  body["name"] = field_name;
  body["fieldType"] = json::Json{{"id", field_type}};
  auto reply = client.post_json(
      fmt::format("/api/admin/customFieldSettings/customFields?fields={}", CUSTOM_FIELD_PROTOTYPE_FIELDS), body);
  if (!reply)
    return std::unexpected(
        require_permission(ApiError(std::move(reply).error()), "Update Project",
                           fmt::format("creating the instance-level custom field '{}'", field_name)));
  return fill_tree<models::CustomFieldPrototype>(
      client, fmt::format("/api/admin/customFieldSettings/customFields?fields={}", CUSTOM_FIELD_PROTOTYPE_FIELDS),
      *reply);
}

// Sends up to two writes, creation and then attachment, and the second depends on the id from the
// first. They are not one transaction: if attaching fails, nothing here removes the field just
// created. The plan's checks are not repeated, so a plan should be used soon after it was made.
ApiResult<models::ProjectCustomField> attach_project_custom_field(const client::Client& client,
                                                                  const AttachFieldPlan& plan) {
  // The caller's plan is const and stays as it was; the new field's id goes into this copy.
  AttachFieldPlan final_plan = plan;
  if (final_plan.create_type) {
    ORVANE_TRY_ASSIGN(auto created,
                      create_custom_field_prototype(client, final_plan.field_name, *final_plan.create_type));
    // Without an id the attachment request would name the field "", so the call stops before
    // sending it.
    if (created.id.empty())
      return std::unexpected(ApiError::invalid(fmt::format(
          "YouTrack accepted the creation of custom field '{}' but returned no id", final_plan.field_name)));
    final_plan.field_id = std::move(created.id);
    final_plan.create_type.reset();
  }
  const std::string path = fmt::format("/api/admin/projects/{}/customFields?fields={}",
                                       url::percent_encode_component(final_plan.project_id),
                                       PROJECT_CUSTOM_FIELD_FIELDS);
  auto reply = client.post_json(path, final_plan.body());
  if (!reply)
    return std::unexpected(
        require_permission(ApiError(std::move(reply).error()), "Update Project",
                           fmt::format("attaching a custom field to project '{}'", final_plan.project_short_name)));
  return fill_tree<models::ProjectCustomField>(client, path, *reply);
}

// The name is resolved first, and a missing or ambiguous one ends the call before the DELETE. The
// attachment read at that point is kept for the return value, as it can no longer be read once the
// field is gone.
ApiResult<models::ProjectCustomField> detach_project_custom_field(const client::Client& client,
                                                                  std::string_view short_name,
                                                                  std::string_view field_name) {
  ORVANE_TRY_ASSIGN(auto resolved, resolve_project_custom_field(client, short_name, field_name));
  auto deleted = client.delete_ignore(fmt::format("/api/admin/projects/{}/customFields/{}",
                                                  url::percent_encode_component(resolved.project_id),
                                                  url::percent_encode_component(resolved.field.id)));
  if (!deleted)
    return std::unexpected(require_permission(ApiError(std::move(deleted).error()), "Update Project",
                                              fmt::format("detaching a custom field from project '{}'", short_name)));
  // An accepted DELETE is not taken as proof: the list is read again with the same project id. If
  // this read fails, the call returns an error although the DELETE was accepted.
  ORVANE_TRY_ASSIGN(auto after, project_custom_fields_by_id(client, resolved.project_id, short_name));
  // Compares the attachment's id, not the field's name, so the check concerns exactly the
  // attachment that was to be deleted.
  for (const auto& field : after)
    if (field.id == resolved.field.id)
      return std::unexpected(ApiError::invalid(fmt::format(
          "field '{}' was not detached from '{}'; the API accepted the request but the field is still attached",
          field_name, short_name)));
  // A member of a local is not moved implicitly on return, so without std::move it would be
  // copied.
  return std::move(resolved.field);
}

// Like AttachFieldPlan::endpoint, it shows the short name where the real request has the project
// id; both arguments go in unencoded, so the result is text to show and not a path to send.
std::string detach_field_endpoint(std::string_view short_name, std::string_view project_field_id) {
  return fmt::format("DELETE /api/admin/projects/<{}>/customFields/{}", short_name, project_field_id);
}

}  // namespace orvane::api
