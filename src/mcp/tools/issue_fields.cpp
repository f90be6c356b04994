/*
 * Lists an issue's custom fields, clears one, and writes its schedule. Listing passes the
 * operation's result straight on, while the two writing tools build their own confirmation from
 * the arguments. The schedule is up to three separate writes, and its answer records each one as
 * it succeeds.
 */
#include "mcp/tools/issue_fields.h"

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/api/field_writes.h"
#include "client/api/issue_commands.h"
#include "client/api/issue_inspect.h"

namespace orvane::mcp::tools::issues {

ToolAnswer list_issue_custom_fields(ToolClient client, IssueIdArgs args) {
  return json_or_internal(api::list_issue_custom_fields(*client, args.issue_id));
}

// The null value in the answer is written here to show the field as empty; it is not read back
// from the server.
ToolAnswer clear_issue_field(ToolClient client, ClearIssueFieldArgs args) {
  if (auto done = api::clear_custom_field(*client, args.issue_id, args.field_name); !done)
    return std::unexpected(internal(done.error()));
  json::Json result = json::Json::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["field_name"] = args.field_name;
  result["value"] = nullptr;
  return util::json(result);
}

ToolAnswer set_issue_schedule(ToolClient client, SetScheduleArgs args) {
  // Only presence counts: an estimation of 0 is a given value and is sent as "0m".
  if (!args.start_date && !args.due_date && !args.estimation_minutes)
    return std::unexpected(error::invalid_params("provide at least one of start_date, due_date, or estimation_minutes"));
  // The defaults stand in only for names left out; an empty name is used as given.
  const std::string start_field = args.start_date_field.value_or("Start date");
  const std::string due_field = args.due_date_field.value_or("Due date");

  // Insertion order; a field written twice keeps the place of its first write.
  json::Json applied = json::Json::object();
  // Nothing is undone when a later step fails: if the due date is refused, the start date stays
  // written, though the error answer does not list it.
  if (args.start_date) {
    if (auto done = api::set_date_field(*client, args.issue_id, start_field, *args.start_date); !done)
      return std::unexpected(internal(done.error()));
    applied[start_field] = *args.start_date;
  }
  // If both dates name the same field, this later write wins, in the issue as in the answer.
  if (args.due_date) {
    if (auto done = api::set_date_field(*client, args.issue_id, due_field, *args.due_date); !done)
      return std::unexpected(internal(done.error()));
    applied[due_field] = *args.due_date;
  }
  if (args.estimation_minutes) {
    // Through the command language, which accepts the "90m" form for any
    // period field whatever its configured type.
    const std::string minutes = fmt::format("{}m", *args.estimation_minutes);
    // With 90 minutes the command reads "Estimation 90m". The field name is fixed here, unlike
    // those of the dates.
    if (auto done = api::apply_command_one(*client, fmt::format("Estimation {}", minutes), args.issue_id); !done)
      return std::unexpected(internal(done.error()));
    applied["Estimation"] = minutes;
  }

  json::Json result = json::Json::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["applied"] = std::move(applied);
  return util::json(result);
}

}  // namespace orvane::mcp::tools::issues
