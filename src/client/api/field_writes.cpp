/*
 * Builds the JSON of a custom-field write and sends it along one shared route,
 * post_with_type_retry. Each public write supplies a first "$type" and a callback that builds the
 * body for whatever type it is handed, so the same value can go out again under a discovered type.
 * Discovery walks from the issue id to the project's short name, the project and its field
 * settings. A gap anywhere on that way gives nothing, which leaves the first error standing.
 */
#include "client/api/field_writes.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/url.h"
#include "client/api/projects.h"
#include "client/output.h"
#include "client/paging.h"

namespace orvane::api {
namespace {

// Project settings and issues name the same kind of field with different endings. Discovery swaps
// the first for the second and gives up on a type that lacks it.
constexpr std::string_view kProjectSuffix = "ProjectCustomField";
constexpr std::string_view kIssueSuffix = "IssueCustomField";

// {"customFields": [{"name", "$type", "value"}]}
json::Json field_body(std::string_view field, std::string_view type, json::Json value) {
  json::Json entry = json::Json::object();
  entry["name"] = field;
  entry["$type"] = type;
  entry["value"] = std::move(value);
  json::Json body = json::Json::object();
  body["customFields"] = json::Json::array({std::move(entry)});
  return body;
}

// The projection each write asks for; the reply is not read.
constexpr std::string_view kNameFields = "idReadable,customFields(name,value(name))";
constexpr std::string_view kPeriodFields = "idReadable,customFields(name,value(presentation))";
// For set_date_field, whose value is a bare number, so no members are asked for inside it.
constexpr std::string_view kValueFields = "idReadable,customFields(name,value)";

// Only the id is encoded; `fields` goes in as it is and must already fit a URL.
std::string write_path(std::string_view issue_id, std::string_view fields) {
  return fmt::format("/api/issues/{}?fields={}", url::percent_encode_component(issue_id), fields);
}

json::Json name_value(std::string_view name) {
  json::Json value = json::Json::object();
  value["name"] = name;
  return value;
}

}  // namespace

// Searches from the end because a short name may itself hold a dash: "my-app-12" gives "my-app",
// while "12" and "-12" give nothing.
std::optional<std::string> project_short_from_issue_id(std::string_view issue_id) {
  const auto dash = issue_id.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  return std::string(issue_id.substr(0, dash));
}

// A failed request also ends as nullopt, so its error is lost on purpose: post_with_type_retry
// then reports the error of its own POST.
std::optional<std::string> discover_issue_field_type(const client::Client& client, std::string_view issue_id,
                                                     std::string_view field) {
  const auto short_name = project_short_from_issue_id(issue_id);
  if (!short_name) return std::nullopt;
  auto project = get_project(client, *short_name);
  if (!project) return std::nullopt;
  auto entries = fetch_all_pages(client, fmt::format("/api/admin/projects/{}/customFields?fields=$type,field(name)",
                                                     url::percent_encode_component(project->id)));
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    if (nested_str(entry, "field", "name") != field) continue;
    // Only the first attachment of that name counts.
    if (!entry.is_object()) return std::nullopt;
    auto type = entry.find("$type");
    if (type == entry.end() || !type->is_string()) return std::nullopt;
    const auto& text = type->get_ref<const std::string&>();
    if (!text.ends_with(kProjectSuffix)) return std::nullopt;
    // "StateMachineProjectCustomField" has 30 characters; cutting the 18 of the suffix leaves
    // "StateMachine", which becomes "StateMachineIssueCustomField".
    return text.substr(0, text.size() - kProjectSuffix.size()) + std::string(kIssueSuffix);
  }
  return std::nullopt;
}

// `build_body` can run twice, so it must not use up what it captured.
ApiResult<void> post_with_type_retry(const client::Client& client, std::string_view path, std::string_view issue_id,
                                     std::string_view field, std::string_view first_type,
                                     const CustomFieldBodyBuilder& build_body) {
  auto first = client.post_ignore(path, build_body(first_type));
  if (first) return {};
  if (!first.error().is_status(400)) return std::unexpected(ApiError(std::move(first).error()));
  const auto discovered = discover_issue_field_type(client, issue_id, field);
  // The same type again would only repeat the refused request, so the original 400 is returned.
  if (!discovered || *discovered == first_type) return std::unexpected(ApiError(std::move(first).error()));
  ORVANE_TRY(client.post_ignore(path, build_body(*discovered)));
  return {};
}

ApiResult<void> update_state(const client::Client& client, std::string_view issue_id, std::string_view state) {
  return post_with_type_retry(client, write_path(issue_id, kNameFields), issue_id, "State", "StateIssueCustomField",
                              [&](std::string_view type) { return field_body("State", type, name_value(state)); });
}

ApiResult<void> update_enum_field(const client::Client& client, std::string_view issue_id, std::string_view field,
                                  std::string_view value) {
  return post_with_type_retry(client, write_path(issue_id, kNameFields), issue_id, field, "SingleEnumIssueCustomField",
                              [&](std::string_view type) { return field_body(field, type, name_value(value)); });
}

ApiResult<void> update_estimation(const client::Client& client, std::string_view issue_id, std::uint32_t minutes) {
  json::Json period = json::Json::object();
  // 90 minutes go out as "90m", not split into hours.
  period["presentation"] = fmt::format("{}m", minutes);
  period["$type"] = "PeriodValue";
  // The callback copies `period` into each body; moving it would leave the second attempt without
  // a value.
  return post_with_type_retry(client, write_path(issue_id, kPeriodFields), issue_id, "Estimation",
                              "PeriodIssueCustomField",
                              [&](std::string_view type) { return field_body("Estimation", type, period); });
}

ApiResult<void> clear_custom_field(const client::Client& client, std::string_view issue_id, std::string_view field) {
  // The null still travels with a "$type", so a wrong first guess leads to the same lookup as for
  // a set value.
  return post_with_type_retry(client, write_path(issue_id, kNameFields), issue_id, field, "SingleEnumIssueCustomField",
                              [&](std::string_view type) { return field_body(field, type, nullptr); });
}

ApiResult<void> set_date_field(const client::Client& client, std::string_view issue_id, std::string_view field,
                               std::string_view date) {
  // Parsed before any request, so a malformed date costs no POST. The day after the epoch gives
  // 86400000.
  auto millis = output::parse_ymd_to_ms_utc(date);
  if (!millis) return std::unexpected(ApiError::invalid(millis.error().to_string()));
  const std::int64_t value = *millis;
  return post_with_type_retry(client, write_path(issue_id, kValueFields), issue_id, field, "DateIssueCustomField",
                              [&](std::string_view type) { return field_body(field, type, value); });
}

}  // namespace orvane::api
