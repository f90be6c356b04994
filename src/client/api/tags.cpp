/*
 * Lists tags, attaches them to issues by name, creating one when asked to, and takes them off
 * again. plan_add_issue_tag turns a name into an AddTagPlan holding either a known id or the
 * create flag, and add_issue_tag carries it out with one POST or two. For removal,
 * resolve_issue_tag finds the tag among those on the issue, and remove_issue_tag deletes it there
 * by id and reads the list back. Several tags may share a name, so an ambiguous name is an error,
 * not a choice.
 */
#include "client/api/tags.h"

#include <algorithm>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

constexpr std::string_view kTagFields = "id,name";

// Serves both the GET that lists an issue's tags and the POST that attaches one, so both ask for
// the same fields in the reply.
std::string issue_tags_path(std::string_view issue_id) {
  return fmt::format("/api/issues/{}/tags?fields={}", url::percent_encode_component(issue_id), kTagFields);
}

// POST of a JSON body whose reply is one Tag.

}  // namespace

std::string AddTagPlan::endpoint() const { return fmt::format("POST /api/issues/{}/tags", issue_id); }

json::Json AddTagPlan::body() const { return attach_tag_body(tag_id); }

ApiResult<std::vector<models::Tag>> list_tags(const client::Client& client) {
  return fetch_all_records<models::Tag>(client, fmt::format("/api/tags?fields={}", kTagFields));
}

ApiResult<std::vector<models::Tag>> list_issue_tags(const client::Client& client, std::string_view issue_id) {
  return fetch_all_records<models::Tag>(client, issue_tags_path(issue_id));
}

// Picks at most five names, in list order, where either text contains the other once both are
// lowercased. The query "bug" suggests "Bugfix", and so does "bugfix 2".
std::vector<std::string> near_tag_names(std::string_view query, const std::vector<models::Tag>& tags) {
  constexpr std::size_t kMaxNames = 5;
  const std::string wanted = text::to_lower(query);
  std::vector<std::string> names;
  for (const auto& tag : tags) {
    if (names.size() == kMaxNames) break;
    const std::string name = text::to_lower(tag.name);
    // An empty name is contained in any query and would match each time, so it is dropped.
    // Duplicates are compared in their original spelling, so "Bug" and "bug" can both be listed.
    if (name.empty() || std::find(names.begin(), names.end(), tag.name) != names.end()) continue;
    if (name.find(wanted) != std::string::npos || wanted.find(name) != std::string::npos) names.push_back(tag.name);
  }
  return names;
}

ApiResult<AddTagPlan> plan_add_issue_tag(const client::Client& client, std::string_view issue_id,
                                         std::string_view tag_name, bool create) {
  const std::string name(text::trim(tag_name));
  if (name.empty()) return std::unexpected(ApiError::invalid("tag name is required"));
  ORVANE_TRY_ASSIGN(auto tags, list_tags(client));

  // Collects each exact match instead of stopping at the first, so that a shared name is noticed.
  // A name differing only in case does not count here and can only turn up as a suggestion.
  std::vector<std::string> ids;
  for (const auto& tag : tags)
    if (tag.name == name) ids.push_back(tag.id);
  if (ids.size() > 1)
    return std::unexpected(ApiError::invalid(fmt::format(
        "tag '{}' is ambiguous: {} visible tags share that name ({}); this command will not guess which one to attach",
        name, ids.size(), fmt::join(ids, ", "))));
  // An existing tag is used even when `create` is true, so asking for creation does not make a
  // second tag of the same name.
  if (ids.size() == 1) return AddTagPlan{std::string(issue_id), name, ids.front(), false};
  // The id stays empty because it is known only after add_issue_tag has created the tag.
  if (create) return AddTagPlan{std::string(issue_id), name, "", true};
  return std::unexpected(ApiError::invalid(
      fmt::format("no tag named '{}' exists{}; pass --create (CLI) or `create: true` (MCP) to create it", name,
                  suggestion(near_tag_names(name, tags)))));
}

// Does not look for an existing tag of that name; plan_add_issue_tag does so before it sets the
// create flag.
ApiResult<models::Tag> create_tag(const client::Client& client, std::string_view name) {
  const std::string trimmed(text::trim(name));
  if (trimmed.empty()) return std::unexpected(ApiError::invalid("tag name is required"));
  json::Json body = json::Json::object();
  body["name"] = trimmed;
  return post_record<models::Tag>(client, fmt::format("/api/tags?fields={}", kTagFields), body);
}

ApiResult<models::Tag> add_issue_tag(const client::Client& client, const AddTagPlan& plan) {
  std::string tag_id = plan.tag_id;
  if (plan.create) {
    auto created = create_tag(client, plan.tag_name);
    // A tag made whose reply was too large to read is attached by the id
    // the reply gave, not made again.
    const client::ClientError* failure = created ? nullptr : created.error().as_client();
    // `unread` points into the error held by `created`, which must stay in place until the id has
    // been copied below.
    const client::ClientError::Unread* unread = failure ? failure->as_unread() : nullptr;
    // Without an id there is nothing to attach, so an unread reply that gave none ends the call
    // like any other failure.
    if (!created && (!unread || unread->id.empty())) return std::unexpected(std::move(created).error());
    tag_id = created ? std::move(created->id) : unread->id;
  }
  auto attached = post_record<models::Tag>(client, issue_tags_path(plan.issue_id), attach_tag_body(tag_id));
  // The tag made stays made: the failure says so, unless the attachment was
  // made too (its reply too large to read), which the caller answers as made.
  const client::ClientError* failure = attached ? nullptr : attached.error().as_client();
  if (!plan.create || attached || (failure && failure->as_unread())) return attached;
  return std::unexpected(ApiError::invalid(fmt::format("the tag '{}' was created (id {}) but attaching it to {} failed: {}",
                                                       plan.tag_name, tag_id, plan.issue_id, attached.error().message())));
}

// Searches only the tags attached to this issue, so a tag that exists elsewhere is reported as not
// found, along with the names that are attached.
ApiResult<models::Tag> resolve_issue_tag(const client::Client& client, std::string_view issue_id,
                                         std::string_view tag_text) {
  ORVANE_TRY_ASSIGN(auto tags, list_issue_tags(client, issue_id));
  // Ids are tried over the whole list before any name, so a tag whose name equals another tag's id
  // cannot hide that one.
  for (const auto& tag : tags)
    if (tag.id == tag_text) return tag;

  // The pointers refer into `tags`, which must not change while they are in use.
  std::vector<const models::Tag*> matches;
  for (const auto& tag : tags)
    if (tag.name == tag_text) matches.push_back(&tag);
  if (matches.size() == 1) return *matches.front();
  if (matches.size() > 1) {
    std::vector<std::string> ids;
    for (const auto* tag : matches) ids.push_back(tag->id);
    return std::unexpected(ApiError::invalid(
        fmt::format("tag '{}' is ambiguous on {}: {} attached tags share that name ({}); pass the tag id instead",
                    tag_text, issue_id, ids.size(), fmt::join(ids, ", "))));
  }
  std::vector<std::string> names;
  for (const auto& tag : tags) names.push_back(tag.name);
  return std::unexpected(ApiError::invalid(fmt::format("{} has no tag '{}'; attached tags: {}", issue_id, tag_text,
                                                       names.empty() ? "(none)" : fmt::format("{}", fmt::join(names, ", ")))));
}

// Expects the tag's id, not its name; resolve_issue_tag turns either into the tag.
ApiResult<void> remove_issue_tag(const client::Client& client, std::string_view issue_id, std::string_view tag_id) {
  auto deleted = client.delete_ignore(fmt::format("/api/issues/{}/tags/{}", url::percent_encode_component(issue_id),
                                                  url::percent_encode_component(tag_id)));
  if (!deleted) return std::unexpected(ApiError(std::move(deleted).error()));
  // Reads the list back because an accepted DELETE is not taken as proof. If this read fails, its
  // error is returned although the DELETE was accepted.
  ORVANE_TRY_ASSIGN(auto tags, list_issue_tags(client, issue_id));
  for (const auto& tag : tags)
    if (tag.id == tag_id)
      return std::unexpected(ApiError::invalid(fmt::format(
          "tag '{}' was not removed from {}; the API accepted the request but the tag is still attached", tag_id,
          issue_id)));
  return {};
}

// Shared by AddTagPlan::body and add_issue_tag, so the body shown and the body sent keep the same
// shape.
json::Json attach_tag_body(std::string_view tag_id) {
  json::Json body = json::Json::object();
  body["id"] = std::string(tag_id);
  return body;
}

// Shows both ids as given, while remove_issue_tag percent-encodes them in the real path.
std::string remove_tag_endpoint(std::string_view issue_id, std::string_view tag_id) {
  return fmt::format("DELETE /api/issues/{}/tags/{}", issue_id, tag_id);
}

}  // namespace orvane::api
