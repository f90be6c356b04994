/*
 * Turns the caller's options into requests in two stages. plan_update_board does the checks and
 * name lookups using reads alone and gathers the ids it finds in an UpdateBoardPlan; update_board
 * then sends that plan without looking up a name again. body() and changes_board() test the same
 * plan members and must stay in step, because changes_board() decides whether the board request
 * goes out at all. WIP limits travel apart from the other settings, one request per entry, after
 * the board request. The first failure ends either stage and is returned as an ApiError.
 */
#include "client/api/board_update.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/url.h"
#include "client/api/boards.h"
#include "client/api/project_fields.h"
#include "client/api/records.h"
#include "client/api/users.h"

namespace orvane::api {
namespace {

// A signed 64-bit decimal with an optional "+" or "-" and nothing else.
std::optional<std::int64_t> parse_whole(std::string_view text) {
  // The sign is set aside so that the rest can be checked as digits alone. A lone "+" or "-"
  // leaves nothing and is refused, like empty text.
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // This check also catches a second sign: "+-5" leaves "-5" here and is refused, while from_chars
  // would read that remainder as a valid -5.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a "-" but no "+".
  std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  // A number outside the 64-bit range, such as 9223372036854775808, sets ec and gives no value
  // instead of wrapping around.
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// The trimmed text when it is present and not blank.
std::optional<std::string_view> given(const std::optional<std::string>& option) {
  // The result is a view into the option's own string, so it is valid only while that option
  // lives. Callers copy it when they need to keep it, as the plan does with the new name.
  if (!option) return std::nullopt;
  std::string_view trimmed = text::trim(*option);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// The outer braces hold one key-value pair, so the JSON library builds an object such as {"id":
// "7"} and not an array.
json::Json id_ref(const std::string& id) { return {{"id", id}}; }

json::Json name_and_id(const std::string& name, const std::string& id) { return {{"name", name}, {"id", id}}; }

// Shared by the board write and the column writes, so both report a refusal in terms of the same
// permission and differ only in the action they name.
ApiError board_write_error(ApiError error, std::string action) {
  return require_permission(std::move(error), "Update Project", action);
}

}  // namespace

// Cuts at the first '=', then at the first ':' after it. "Doing=2:5" gives column "Doing", min 2
// and max 5; "Doing=:5" leaves min unset; "Doing=:" leaves both unset, which body() turns into
// clearing the limit. The '=' and the ':' are required even when the bounds are empty.
std::expected<WipLimitArg, std::string> WipLimitArg::parse(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  if (eq == std::string_view::npos)
    return std::unexpected(fmt::format("expected <COLUMN>=<MIN>:<MAX>, got '{}' (no '=' separator)", entry));
  WipLimitArg arg;
  arg.column = std::string(text::trim(entry.substr(0, eq)));
  if (arg.column.empty()) return std::unexpected(fmt::format("expected a column name before '=' in '{}'", entry));
  // The colon is looked for only behind the '=', so a column name may itself contain one:
  // "A:B=1:2" names column "A:B". A second colon lands in the maximum, and "1:2:3" fails there
  // because "2:3" is not a whole number.
  const std::string_view bounds = entry.substr(eq + 1);
  const std::size_t colon = bounds.find(':');
  if (colon == std::string_view::npos)
    return std::unexpected(fmt::format("expected <MIN>:<MAX> after '=' in '{}' (no ':' separator)", entry));
  // Pairs each half of the text with the member it fills and the word used in its error, so one
  // loop handles both bounds. The out pointers refer to the local arg and are used only before it
  // is returned.
  struct Bound {
    const char* label;
    std::string_view text;
    std::optional<std::int64_t>* out;
  } parts[] = {{"minimum", bounds.substr(0, colon), &arg.min}, {"maximum", bounds.substr(colon + 1), &arg.max}};
  for (auto& part : parts) {
    const std::string_view trimmed = text::trim(part.text);
    // An empty bound is valid and leaves its optional unset, which is different from a bound of 0.
    if (trimmed.empty()) continue;
    auto value = parse_whole(trimmed);
    if (!value)
      return std::unexpected(
          fmt::format("{} limit '{}' in '{}' is not a whole number", part.label, trimmed, entry));
    *part.out = *value;
  }
  return arg;
}

json::Json WipLimitArg::body() const {
  // No bounds at all sends null for the whole limit. With one bound the object keeps both keys, so
  // ":5" gives {"min": null, "max": 5}.
  if (!min && !max) return {{"wipLimit", nullptr}};
  json::Json limit = json::Json::object();
  limit["min"] = min ? json::Json(*min) : json::Json(nullptr);
  limit["max"] = max ? json::Json(*max) : json::Json(nullptr);
  return {{"wipLimit", std::move(limit)}};
}

json::Json ColumnWrite::body() const { return limit.body(); }

// Adds a member only for a setting the plan carries, so settings left out of the request are not
// mentioned to the server. A new setting added here must be added to changes_board() too, or a
// plan holding only that setting is refused as empty.
json::Json UpdateBoardPlan::body() const {
  json::Json out = json::Json::object();
  if (name) out["name"] = *name;
  if (owner) out["owner"] = id_ref(owner->id);
  // The array is the complete new set and not an addition to the old one. An empty list therefore
  // means unchanged, and a plan cannot ask for a board without projects.
  if (!projects.empty()) {
    json::Json ids = json::Json::array();
    for (const auto& project : projects) ids.push_back(id_ref(project.id));
    out["projects"] = std::move(ids);
  }
  if (column_field) out["columnSettings"] = {{"field", {{"id", column_field->id}, {"$type", "CustomField"}}}};
  if (swimlane_field)
    out["swimlaneSettings"] = {{"$type", "AttributeBasedSwimlaneSettings"},
                               {"enabled", true},
                               {"field", {{"id", swimlane_field->id}, {"$type", "CustomFilterField"}}}};
  // An explicit null is what turns swimlanes off; leaving the key out would say nothing about
  // them. This would overwrite the object set just above, but plan_update_board refuses the two
  // options together.
  if (no_swimlanes) out["swimlaneSettings"] = nullptr;
  // Both sprint switches share one parent object, so it is created once when either is set and
  // holds only the switches that were given.
  if (disable_sprints || explicit_sprints) {
    json::Json sprints = json::Json::object();
    if (disable_sprints) sprints["disableSprints"] = *disable_sprints;
    if (explicit_sprints) sprints["isExplicit"] = *explicit_sprints;
    out["sprintsSettings"] = std::move(sprints);
  }
  if (estimation_field) out["estimationField"] = id_ref(estimation_field->id);
  if (color_coding_field)
    out["colorCoding"] = {{"$type", "FieldBasedColorCoding"}, {"prototype", id_ref(color_coding_field->id)}};
  // Writes the same key as the field-based form above. plan_update_board lets only one of the two
  // through.
  if (color_coding_project) out["colorCoding"] = {{"$type", "ProjectBasedColorCoding"}};
  if (backlog) out["backlog"] = id_ref(backlog->id);
  // Naming a group also sets the project-based flag to false in the same request, so the two
  // members do not contradict each other. The update permission below follows the same pattern.
  if (visible_for) {
    out["visibleFor"] = id_ref(visible_for->id);
    out["visibleForProjectBased"] = false;
  }
  if (updateable_by) {
    out["updateableBy"] = id_ref(updateable_by->id);
    out["updateableByProjectBased"] = false;
  }
  return out;
}

// Covers only settings that needed a lookup. The new name, the switches and the WIP limits are
// absent because they were taken as given, so the result can be an empty object for a plan that
// still changes something.
json::Json UpdateBoardPlan::resolved() const {
  json::Json out = json::Json::object();
  if (owner) out["owner"] = {{"login", owner->login}, {"id", owner->id}};
  if (!projects.empty()) {
    json::Json list = json::Json::array();
    for (const auto& project : projects) list.push_back({{"shortName", project.shortName}, {"id", project.id}});
    out["projects"] = std::move(list);
  }
  // The table points at the optionals in the plan, so no prototype is copied, and its order is the
  // order in which the keys are added.
  const std::pair<const char*, const std::optional<models::CustomFieldPrototype>*> fields[] = {
      {"column_field", &column_field},
      {"swimlane_field", &swimlane_field},
      {"estimation_field", &estimation_field},
      {"color_coding_field", &color_coding_field},
  };
  for (const auto& [key, field] : fields)
    if (*field) out[key] = name_and_id((*field)->name, (*field)->id);
  if (backlog) out["backlog"] = name_and_id(backlog->name, backlog->id);
  if (visible_for) out["visible_for"] = name_and_id(visible_for->name, visible_for->id);
  if (updateable_by) out["updateable_by"] = name_and_id(updateable_by->name, updateable_by->id);
  return out;
}

// The optionals are tested for presence, not for their value: disable_sprints holding false still
// counts as a change, because it switches sprints on.
bool UpdateBoardPlan::changes_board() const {
  return name || owner || !projects.empty() || column_field || swimlane_field || no_swimlanes || disable_sprints ||
         explicit_sprints || estimation_field || color_coding_field || color_coding_project || backlog ||
         visible_for || updateable_by;
}

std::string UpdateBoardPlan::endpoint() const { return fmt::format("POST /api/agiles/{}", board_id); }

std::string UpdateBoardPlan::column_endpoint(const ColumnWrite& write) const {
  return fmt::format("POST /api/agiles/{}/columnSettings/columns/{}", board_id, write.column_id);
}

// Reads the whole list and compares names exactly, including case. Two fields may share a name, so
// more than one match is an error that lists each id with its type for the caller to tell them
// apart.
ApiResult<models::CustomFieldPrototype> resolve_board_field(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto prototypes, list_custom_field_prototypes(client));
  std::vector<models::CustomFieldPrototype> matches;
  for (auto& prototype : prototypes)
    if (prototype.name == name) matches.push_back(std::move(prototype));
  if (matches.empty())
    return std::unexpected(
        ApiError::invalid(fmt::format("custom field '{}' is not defined at the instance level", name)));
  if (matches.size() > 1) {
    std::vector<std::string> candidates;
    for (const auto& field : matches) candidates.push_back(fmt::format("{} ({})", field.id, field.field_type_id));
    return std::unexpected(ambiguous("custom field", name, candidates));
  }
  // The explicit move is needed because front() returns a reference; without it the record would
  // be copied.
  return std::move(matches.front());
}

namespace {

// Follows the same rule as resolve_board_field: an exact name, and exactly one match.
ApiResult<models::SavedQuery> resolve_saved_search(const client::Client& client, std::string_view name) {
  ORVANE_TRY_ASSIGN(auto searches, fetch_all_records<models::SavedQuery>(client, "/api/savedQueries?fields=id,name,query"));
  std::vector<models::SavedQuery> matches;
  for (auto& search : searches)
    if (search.name == name) matches.push_back(std::move(search));
  if (matches.empty()) return std::unexpected(ApiError::invalid(fmt::format("saved search '{}' not found", name)));
  if (matches.size() > 1) {
    std::vector<std::string> ids;
    for (const auto& search : matches) ids.push_back(search.id);
    return std::unexpected(ambiguous("saved search", name, ids));
  }
  return std::move(matches.front());
}

// The field lookup of one option, when the option is given.
ApiResult<std::optional<models::CustomFieldPrototype>> optional_field(const client::Client& client,
                                                                      const std::optional<std::string>& option) {
  // An absent or blank option is a success holding nothing, and no request is made for it. Only a
  // name that was given and could not be resolved is an error.
  auto name = given(option);
  if (!name) return std::nullopt;
  ORVANE_TRY_ASSIGN(auto field, resolve_board_field(client, *name));
  return field;
}

ApiResult<std::optional<models::UserGroup>> optional_group(const client::Client& client,
                                                           const std::optional<std::string>& option) {
  auto name = given(option);
  if (!name) return std::nullopt;
  ORVANE_TRY_ASSIGN(auto group, resolve_group(client, *name));
  return group;
}

}  // namespace

ApiResult<UpdateBoardPlan> plan_update_board(const client::Client& client, std::string_view board_name,
                                             const UpdateBoardOptions& options) {
  // Contradictory flags are refused before the first request, since body() has one key for each
  // pair and could send only one of them.
  if (options.swimlane_field && options.no_swimlanes)
    return std::unexpected(ApiError::invalid("--swimlane-field and --no-swimlanes are mutually exclusive"));
  if (options.color_coding_field && options.color_coding_project)
    return std::unexpected(
        ApiError::invalid("--color-coding-field and --color-coding-project are mutually exclusive"));

  // The full read is needed, and not just the id, because the WIP limits below are matched against
  // the board's columns.
  ORVANE_TRY_ASSIGN(auto board, get_board(client, board_name));
  UpdateBoardPlan plan;
  plan.board_id = board.id;
  plan.board_name = board.name;

  if (auto name = given(options.name)) plan.name = std::string(*name);
  if (auto login = given(options.owner)) {
    auto user = get_user(client, *login);
    if (!user) return std::unexpected(ApiError::invalid(fmt::format("user '{}' not found", *login)));
    plan.owner = std::move(*user);
  }
  for (const auto& text : options.projects) {
    ORVANE_TRY_ASSIGN(auto project, resolve_board_project(client, text::trim(text)));
    plan.projects.push_back(std::move(project));
  }
  ORVANE_TRY_ASSIGN(plan.column_field, optional_field(client, options.column_field));
  ORVANE_TRY_ASSIGN(plan.swimlane_field, optional_field(client, options.swimlane_field));
  plan.no_swimlanes = options.no_swimlanes;
  // The option says whether sprints are on, the server's member says whether they are disabled, so
  // the value is inverted: on gives disableSprints false. Without the option the member stays
  // unset.
  if (options.sprints) plan.disable_sprints = !*options.sprints;
  plan.explicit_sprints = options.explicit_sprints;
  ORVANE_TRY_ASSIGN(plan.estimation_field, optional_field(client, options.estimation_field));
  ORVANE_TRY_ASSIGN(plan.color_coding_field, optional_field(client, options.color_coding_field));
  plan.color_coding_project = options.color_coding_project;
  if (auto backlog = given(options.backlog)) {
    ORVANE_TRY_ASSIGN(plan.backlog, resolve_saved_search(client, *backlog));
  }
  ORVANE_TRY_ASSIGN(plan.visible_for, optional_group(client, options.visible_for));
  ORVANE_TRY_ASSIGN(plan.updateable_by, optional_group(client, options.updateable_by));

  // Stands in for the columns of a board without column settings, so each limit then ends in the
  // "not found" error instead of reading an empty optional.
  static const std::vector<models::AgileColumn> no_columns;
  const auto& columns = board.columnSettings ? board.columnSettings->columns : no_columns;
  for (const auto& limit : options.wip_limits) {
    // These pointers refer into board, which outlives the loop. The write pushed below copies the
    // id and the presentation, so the plan does not depend on board afterwards.
    std::vector<const models::AgileColumn*> matches;
    for (const auto& column : columns)
      if (column.presentation == limit.column) matches.push_back(&column);
    if (matches.size() > 1) {
      std::vector<std::string> ids;
      for (const auto* column : matches) ids.push_back(column->id);
      return std::unexpected(ambiguous("column", limit.column, ids));
    }
    if (matches.empty()) {
      std::vector<std::string> names;
      for (const auto& column : columns) names.push_back(column.presentation);
      return std::unexpected(ApiError::invalid(fmt::format("column '{}' not found on board '{}'; columns: {}",
                                                           limit.column, plan.board_name, fmt::join(names, ", "))));
    }
    plan.column_writes.push_back(ColumnWrite{matches.front()->id, matches.front()->presentation, limit});
  }

  // Tested on the finished plan and not on the options, so a call whose texts were all blank is
  // caught as well. WIP limits alone are enough to pass.
  if (!plan.changes_board() && plan.column_writes.empty())
    return std::unexpected(ApiError::invalid("nothing to update: pass at least one setting flag"));
  return plan;
}

ApiResult<models::AgileBoard> update_board(const client::Client& client, const UpdateBoardPlan& plan) {
  // Ids are percent-encoded for the real request paths, while endpoint() and column_endpoint()
  // show them as they are.
  const std::string board = url::percent_encode_component(plan.board_id);
  if (plan.changes_board()) {
    auto sent = client.post_ignore(fmt::format("/api/agiles/{}", board), plan.body());
    if (!sent)
      return std::unexpected(
          board_write_error(ApiError(std::move(sent).error()), fmt::format("updating board '{}'", plan.board_name)));
  }
  // Each limit is its own request, sent in the caller's order. Two entries for one column are both
  // sent, the later one last.
  for (const auto& write : plan.column_writes) {
    auto sent = client.post_ignore(fmt::format("/api/agiles/{}/columnSettings/columns/{}", board,
                                               url::percent_encode_component(write.column_id)),
                                   write.body());
    if (!sent)
      return std::unexpected(board_write_error(
          ApiError(std::move(sent).error()),
          fmt::format("setting the WIP limit of column '{}' on board '{}'", write.column, plan.board_name)));
  }
  // Passes the plain id, since read_board encodes it itself and the encoded copy would be encoded
  // twice.
  return read_board(client, plan.board_id);
}

}  // namespace orvane::api
