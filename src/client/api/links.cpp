/*
 * Reads and edits the links between issues through the client's REST calls. Linking and unlinking
 * follow one path: the source issue's slots are read afresh, the verb picks one of them, and that
 * slot's id goes into the URL of the write. A verb that matches no slot ends in an error listing
 * the verbs the slots offer, before any write is sent. The functions keep no state between calls,
 * so each write does its own slot read.
 */
#include "client/api/links.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/issues.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

// An absent or empty verb names nothing.
bool names(const std::optional<std::string>& candidate, std::string_view wanted) {
  // The emptiness test matters when the wanted verb trims to nothing: a blank verb in a slot would
  // then equal it and select that slot.
  return candidate && !candidate->empty() && text::ascii_iequals(*candidate, wanted);
}

}  // namespace

ApiResult<std::vector<models::IssueLinkType>> list_link_types(const client::Client& client) {
  return fetch_all_records<models::IssueLinkType>(
      client, "/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,directed");
}

ApiResult<std::vector<models::IssueLink>> fetch_link_slots(const client::Client& client, std::string_view issue_id) {
  return fetch_all_records<models::IssueLink>(
      client, fmt::format("/api/issues/{}/links?fields=id,direction,linkType(name,localizedName,sourceToTarget,"
                          "targetToSource,directed),issues(idReadable,summary)",
                          url::percent_encode_component(issue_id)));
}

// A slot without a direction is reported as "OUTWARD", and the linked issues are cut down to their
// readable ids, in the order of the slot.
ApiResult<std::vector<models::IssueLinkSummary>> list_issue_links(const client::Client& client,
                                                                  std::string_view issue_id) {
  ORVANE_TRY_ASSIGN(auto slots, fetch_link_slots(client, issue_id));
  std::vector<models::IssueLinkSummary> out;
  for (const auto& slot : slots) {
    if (slot.issues.empty()) continue;
    models::IssueLinkSummary row{slot.linkType.name, slot.direction.value_or("OUTWARD"), slot.resolve_verb(), {}};
    for (const auto& issue : slot.issues) row.targets.push_back(issue.idReadable);
    out.push_back(std::move(row));
  }
  return out;
}

// Makes three full passes instead of one pass with three tests, so that a weaker match in an early
// slot cannot beat a stronger one further on. Say the verb is "blocks", the first slot's own verb
// is "is blocked by" and the second's is "blocks", both of one type: the type's verbs would fit
// the first slot too, but the first pass already returns the second.
std::optional<models::IssueLink> resolve_link_slot(const std::vector<models::IssueLink>& slots,
                                                   std::string_view verb) {
  const std::string_view wanted = text::trim(verb);
  for (const auto& slot : slots)
    if (names(slot.resolve_verb(), wanted)) return slot;
  for (const auto& slot : slots)
    if (names(slot.linkType.sourceToTarget, wanted) || names(slot.linkType.targetToSource, wanted)) return slot;
  for (const auto& slot : slots)
    if (text::ascii_iequals(slot.linkType.name, wanted) || names(slot.linkType.localizedName, wanted)) return slot;
  return std::nullopt;
}

ApiError link_slot_not_found(const std::vector<models::IssueLink>& slots, std::string_view verb) {
  std::vector<std::string> verbs;
  for (const auto& slot : slots)
    for (const auto* v : {&slot.linkType.sourceToTarget, &slot.linkType.targetToSource})
      if (*v && !(*v)->empty()) verbs.push_back(**v);
  // Sorting has to come first, since std::unique drops only neighbouring repeats. Two slots of one
  // type bring the same pair twice, so "blocks, is blocked by, blocks, is blocked by" shrinks to
  // two entries.
  std::sort(verbs.begin(), verbs.end());
  verbs.erase(std::unique(verbs.begin(), verbs.end()), verbs.end());
  return ApiError::invalid(fmt::format("link type '{}' not found; available verbs: {}", verb,
                                       verbs.empty() ? "(none)" : fmt::format("{}", fmt::join(verbs, ", "))));
}

ApiResult<void> create_link(const client::Client& client, std::string_view source_id, std::string_view verb,
                            std::string_view target_id) {
  ORVANE_TRY_ASSIGN(auto slots, fetch_link_slots(client, source_id));
  auto slot = resolve_link_slot(slots, verb);
  if (!slot) return std::unexpected(link_slot_not_found(slots, verb));
  json::Json body = json::Json::object();
  body["idReadable"] = std::string(target_id);
  // The slot id alone settles both link type and direction, so the body names just the target.
  auto sent = client.post_ignore(fmt::format("/api/issues/{}/links/{}/issues", url::percent_encode_component(source_id),
                                             url::percent_encode_component(slot->id)),
                                 body);
  if (!sent) return std::unexpected(ApiError(std::move(sent).error()));
  return {};
}

ApiResult<void> delete_link(const client::Client& client, std::string_view source_id, std::string_view verb,
                            std::string_view target_id) {
  ORVANE_TRY_ASSIGN(auto slots, fetch_link_slots(client, source_id));
  auto slot = resolve_link_slot(slots, verb);
  if (!slot) return std::unexpected(link_slot_not_found(slots, verb));
  // The lookup turns the caller's id into both forms: the readable one is compared with the slot's
  // issues and named in the error, the other goes into the DELETE path.
  ORVANE_TRY_ASSIGN(auto target, get_record<IssueIdentity>(
                                     client, fmt::format("/api/issues/{}?fields=id,idReadable",
                                                         url::percent_encode_component(target_id))));
  const bool linked = std::any_of(slot->issues.begin(), slot->issues.end(), [&](const models::Issue& issue) {
    return text::ascii_iequals(issue.idReadable, target.idReadable);
  });
  // Checked against the slots read above, so a target that is not linked through this slot gives
  // an error and no DELETE is sent, even if another slot links it.
  if (!linked)
    return std::unexpected(ApiError::invalid(
        fmt::format("no '{}' link from {} to {}", text::trim(verb), source_id, target.idReadable)));
  auto deleted = client.delete_ignore(fmt::format("/api/issues/{}/links/{}/issues/{}",
                                                  url::percent_encode_component(source_id),
                                                  url::percent_encode_component(slot->id),
                                                  url::percent_encode_component(target.id)));
  if (!deleted) return std::unexpected(ApiError(std::move(deleted).error()));
  return {};
}

}  // namespace orvane::api
