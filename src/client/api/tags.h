// Tags: the ones the account can see, the ones on an issue, attaching
// (planned by reads only, so a dry run can show it) and detaching.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/issue.h"

namespace orvane::api {

// What attaching a tag will do.
struct AddTagPlan {
  std::string issue_id;  // as the caller gave it
  std::string tag_name;  // trimmed, never empty
  std::string tag_id;    // "" when the tag is to be created
  bool create = false;
  bool operator==(const AddTagPlan&) const = default;

  // "POST /api/issues/{issue_id}/tags", the id unencoded.
  std::string endpoint() const;
  // attach_tag_body(tag_id): {"id": ""} until a created tag has its id.
  json::Json body() const;
};

ApiResult<std::vector<models::Tag>> list_tags(const client::Client& client);
ApiResult<std::vector<models::Tag>> list_issue_tags(const client::Client& client, std::string_view issue_id);

// Up to 5 distinct names (list order) whose lower-cased form contains the
// lower-cased query or is contained in it.
std::vector<std::string> near_tag_names(std::string_view query, const std::vector<models::Tag>& tags);

// Finds the tag by its exact trimmed name; with `create`, a missing tag is
// planned for creation instead of failing.
ApiResult<AddTagPlan> plan_add_issue_tag(const client::Client& client, std::string_view issue_id,
                                         std::string_view tag_name, bool create);
ApiResult<models::Tag> create_tag(const client::Client& client, std::string_view name);
// Creates the tag first when the plan says so; nothing is read back. A tag
// created whose attachment then fails stays created, and the failure says
// so: "the tag '{}' was created (id {}) but attaching it to {} failed: {}".
ApiResult<models::Tag> add_issue_tag(const client::Client& client, const AddTagPlan& plan);

// The attached tag with this id, else the one attached tag with this name.
ApiResult<models::Tag> resolve_issue_tag(const client::Client& client, std::string_view issue_id,
                                         std::string_view tag_text);
// Detaches the tag and reads the issue's tags again to prove it is gone.
ApiResult<void> remove_issue_tag(const client::Client& client, std::string_view issue_id, std::string_view tag_id);

// {"id": tag_id}
json::Json attach_tag_body(std::string_view tag_id);
// "DELETE /api/issues/{issue_id}/tags/{tag_id}", both unencoded.
std::string remove_tag_endpoint(std::string_view issue_id, std::string_view tag_id);

}  // namespace orvane::api
