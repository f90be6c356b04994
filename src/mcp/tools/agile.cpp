/*
 * Carries out the board and sprint tools by handing their arguments to the REST operations and
 * turning the outcomes into JSON answers. Reads answer through json_or_internal. Creating and
 * updating a board take two steps, a plan and then the write made from it, and the result goes
 * through written_json_or_internal, so a finished write whose answer is too large for the call's
 * room is still reported as made. Deleting a board and setting a sprint build a small confirmation
 * object by hand. Nothing is kept between calls.
 */
#include "mcp/tools/agile.h"

#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/api/board_update.h"
#include "client/api/boards.h"
#include "client/api/issue_commands.h"
#include "client/api/sprints.h"

namespace orvane::mcp::tools::agile {

ToolAnswer list_boards(ToolClient client, NoArgs) { return json_or_internal(api::list_boards(*client)); }

ToolAnswer get_board(ToolClient client, GetBoardArgs args) {
  return json_or_internal(api::get_board(*client, args.board_name));
}

// A failed plan ends the call before create_board is reached, so that error is passed on directly
// as an internal error. Only the second step can leave something made, and its result takes the
// path for writes.
ToolAnswer create_board(ToolClient client, CreateBoardArgs args) {
  api::ApiResult<api::CreateBoardPlan> plan =
      api::plan_create_board(*client, args.name, args.projects, view(args.owner), view(args.template_name));
  if (!plan) return std::unexpected(error::internal_error(plan.error()));
  return written_json_or_internal(*client, api::create_board(*client, *plan));
}

// The name and id in the answer come from the board the operation returns, not from the arguments.
ToolAnswer delete_board(ToolClient client, DeleteBoardArgs args) {
  api::ApiResult<models::AgileBoard> board = api::delete_board(*client, args.board_name);
  if (!board) return std::unexpected(error::internal_error(board.error()));
  util::JsonValue result = util::JsonValue::object();
  result["board"] = board->name;
  result["id"] = board->id;
  result["deleted"] = true;
  return util::json(result);
}

ToolAnswer update_board(ToolClient client, UpdateBoardArgs args) {
  // Each limit is parsed before the plan is made, so one malformed entry refuses the whole update
  // with nothing sent.
  api::UpdateBoardOptions options;
  if (args.wip) {
    for (const std::string& entry : *args.wip) {
      auto limit = api::WipLimitArg::parse(entry);
      if (!limit) return std::unexpected(error::internal_error(fmt::format("invalid wip value: {}", limit.error())));
      options.wip_limits.push_back(std::move(*limit));
    }
  }
  // The settings are moved out of args, which must not be read for them afterwards; board_name is
  // left in place because the plan below still needs it.
  options.name = std::move(args.name);
  options.owner = std::move(args.owner);
  if (args.projects) options.projects = std::move(*args.projects);
  options.column_field = std::move(args.column_field);
  options.swimlane_field = std::move(args.swimlane_field);
  // Leaving out no_swimlanes means the same as false, and so it is with color_coding_project
  // below.
  options.no_swimlanes = args.no_swimlanes.value_or(false);
  options.sprints = args.sprints;
  options.explicit_sprints = args.explicit_sprints;
  options.estimation_field = std::move(args.estimation_field);
  options.color_coding_field = std::move(args.color_coding_field);
  options.color_coding_project = args.color_coding_project.value_or(false);
  options.backlog = std::move(args.backlog);
  options.visible_for = std::move(args.visible_for);
  options.updateable_by = std::move(args.updateable_by);

  api::ApiResult<api::UpdateBoardPlan> plan = api::plan_update_board(*client, args.board_name, options);
  if (!plan) return std::unexpected(error::internal_error(plan.error()));
  return written_json_or_internal(*client, api::update_board(*client, *plan));
}

ToolAnswer list_sprints(ToolClient client, ListSprintsArgs args) {
  return json_or_internal(api::list_sprints(*client, args.board_name));
}

ToolAnswer set_issue_sprint(ToolClient client, SetSprintArgs args) {
  // The operation takes a list of issues, so the single id is wrapped in one.
  const std::vector<std::string> issues{args.issue_id};
  api::ApiResult<void> sent = api::set_issues_sprint(*client, issues, args.board_name, args.sprint_name);
  if (!sent) return std::unexpected(error::internal_error(sent.error()));
  util::JsonValue result = util::JsonValue::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["board"] = args.board_name;
  result["sprint"] = args.sprint_name;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::agile
