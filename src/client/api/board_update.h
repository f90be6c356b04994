// Changing an existing board: the options are checked and every name looked
// up first (a plan, which writes nothing), then the plan is sent and the board
// read back. Only the settings named are sent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "client/api_error.h"
#include "client/client.h"
#include "client/models/board.h"
#include "client/models/fields.h"
#include "client/models/project.h"
#include "client/models/server.h"
#include "client/models/user.h"

namespace orvane::api {

// One work-in-progress limit, written "<COLUMN>=<MIN>:<MAX>"; either bound may be empty.
struct WipLimitArg {
  std::string column;  // trimmed, never empty
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;

  // The entry exactly as given; the error is a message naming the whole entry.
  static std::expected<WipLimitArg, std::string> parse(std::string_view entry);
  // {"wipLimit": {"min", "max"}}, or {"wipLimit": null} without bounds (clears the limit).
  json::Json body() const;

  bool operator==(const WipLimitArg&) const = default;
};

// One WIP-limit write of a plan.
struct ColumnWrite {
  std::string column_id;
  std::string column;  // the column's presentation, for messages
  WipLimitArg limit;

  // The limit's body, sent to the column.
  json::Json body() const;
};

// The lookups are kept typed; body() and resolved() give their JSON in the
// order they are sent and shown.
struct UpdateBoardPlan {
  std::string board_id;
  std::string board_name;
  std::optional<std::string> name;  // trimmed
  std::optional<models::User> owner;
  std::vector<models::Project> projects;  // the new project set; empty: unchanged
  std::optional<models::CustomFieldPrototype> column_field;
  std::optional<models::CustomFieldPrototype> swimlane_field;
  bool no_swimlanes = false;
  std::optional<bool> disable_sprints;
  std::optional<bool> explicit_sprints;
  std::optional<models::CustomFieldPrototype> estimation_field;
  std::optional<models::CustomFieldPrototype> color_coding_field;
  bool color_coding_project = false;
  std::optional<models::SavedQuery> backlog;
  std::optional<models::UserGroup> visible_for;
  std::optional<models::UserGroup> updateable_by;
  std::vector<ColumnWrite> column_writes;  // in the order of the caller's entries

  // The board settings to POST; an empty object when only WIP limits change.
  json::Json body() const;
  // What each looked-up name resolved to; shown by dry runs, never sent.
  json::Json resolved() const;
  // True when body() has at least one member.
  bool changes_board() const;
  // "POST /api/agiles/{}" with the id as it is, for dry runs.
  std::string endpoint() const;
  // "POST /api/agiles/{}/columnSettings/columns/{}" with the ids as they are.
  std::string column_endpoint(const ColumnWrite& write) const;
};

// What to change; a text counts only when it is not blank after trimming.
struct UpdateBoardOptions {
  std::optional<std::string> name;
  std::vector<std::string> projects;  // short names or names; replaces the board's set
  std::optional<std::string> owner;   // login
  std::optional<std::string> column_field;
  std::vector<WipLimitArg> wip_limits;
  std::optional<std::string> swimlane_field;
  bool no_swimlanes = false;
  std::optional<bool> sprints;           // sprints on or off
  std::optional<bool> explicit_sprints;  // explicit sprints on or off
  std::optional<std::string> estimation_field;
  std::optional<std::string> color_coding_field;
  bool color_coding_project = false;
  std::optional<std::string> backlog;  // saved search name
  std::optional<std::string> visible_for;    // group name
  std::optional<std::string> updateable_by;  // group name
};

// The one instance-level custom field with exactly this name.
ApiResult<models::CustomFieldPrototype> resolve_board_field(const client::Client& client, std::string_view name);

ApiResult<UpdateBoardPlan> plan_update_board(const client::Client& client, std::string_view board_name,
                                             const UpdateBoardOptions& options);

// The board write (when the body is not empty), then each column write, then
// the board read back. A failing write stops there; earlier writes stay applied.
ApiResult<models::AgileBoard> update_board(const client::Client& client, const UpdateBoardPlan& plan);

}  // namespace orvane::api
