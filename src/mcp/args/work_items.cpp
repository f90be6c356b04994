/*
 * Describes the work-item tools' argument records to the shared argument code: an `arg_table` per
 * record pairs wire names with members, and a `log_summary` per record names the call in the log.
 * `dry_run` is hidden for the tool that only lists and published for the two that write, in line
 * with their dispatch modes in the catalog.
 */
#include "mcp/args/work_items.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::work_items {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::kIssueIdText;
using args_detail::table;

}  // namespace

constexpr auto arg_table(record::Of<ListWorkItemsArgs>) {
  using A = ListWorkItemsArgs;
  return table<A>("ListWorkItemsArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText));
}

// The limits in these texts only inform the client. A call with `minutes` 0 still decodes, and the
// tool itself has to refuse it.
constexpr auto arg_table(record::Of<AddWorkItemArgs>) {
  using A = AddWorkItemArgs;
  return table<A>(
      "AddWorkItemArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("minutes", &A::minutes, "Duration of the work in minutes (must be positive)."),
      arg("description", &A::description,
          "Description of the work performed (required by YouTrack)."));
}

constexpr auto arg_table(record::Of<DeleteWorkItemArgs>) {
  using A = DeleteWorkItemArgs;
  return table<A>("DeleteWorkItemArgs", "", DryRun::published,
                  arg("issue_id", &A::issue_id, kIssueIdText),
                  arg("work_item_id", &A::work_item_id, "The work item's ID."));
}

std::string log_summary(const ListWorkItemsArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

// Logs whether there is a description, not its text.
std::string log_summary(const AddWorkItemArgs& args) {
  // The description is required, so the flag tells whether it says anything.
  return Summary()
      .add("issue_id", args.issue_id)
      .add("minutes", std::to_string(args.minutes))
      .flag("has_description", !args.description.empty())
      .finish();
}

// Runs before the logic takes the record over, so both IDs are still there.
std::string log_summary(const DeleteWorkItemArgs& args) {
  return Summary().add("issue_id", args.issue_id).add("work_item_id", args.work_item_id).finish();
}

}  // namespace orvane::mcp::tools::work_items

namespace work_items_ns = orvane::mcp::tools::work_items;
ORVANE_TOOL_ARGS(work_items_ns::ListWorkItemsArgs);
ORVANE_TOOL_ARGS(work_items_ns::AddWorkItemArgs);
ORVANE_TOOL_ARGS(work_items_ns::DeleteWorkItemArgs);
