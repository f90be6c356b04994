/*
 * Describes the tag tools' argument records to the shared argument machinery and renders them as
 * log lines. Each arg_table overload ties published names to record members, each log_summary
 * feeds the same members to Summary, and the closing macro calls register the records after their
 * tables are defined.
 */
#include "mcp/args/tags.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::tags {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::kIssueIdText;
using args_detail::table;

}  // namespace

// The tool takes no arguments of its own, and dry_run stays hidden because it only reads.
constexpr auto arg_table(record::Of<ListTagsArgs>) {
  return table<ListTagsArgs>("ListTagsArgs", "", DryRun::hidden);
}

constexpr auto arg_table(record::Of<IssueTagsArgs>) {
  using A = IssueTagsArgs;
  return table<A>("IssueTagsArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText));
}

// issue_id and tag are required; create may be left out.
constexpr auto arg_table(record::Of<AddIssueTagArgs>) {
  using A = AddIssueTagArgs;
  return table<A>(
      "AddIssueTagArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("tag", &A::tag, "Exact name of an existing tag, as `list_tags` reports it."),
      arg("create", &A::create,
          "Create the instance-wide tag when no tag of that name exists. Without\n"
          "this the call fails and names the near matches."));
}

constexpr auto arg_table(record::Of<RemoveIssueTagArgs>) {
  using A = RemoveIssueTagArgs;
  return table<A>(
      "RemoveIssueTagArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("tag", &A::tag, "Tag name or tag id, resolved against the tags attached to this issue."));
}

std::string log_summary(const ListTagsArgs&) { return {}; }

std::string log_summary(const IssueTagsArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

// An absent create leaves no piece while an explicit false does, so "issue_id=PROJ-1 tag=bug" and
// the same line with "create=false" tell the two calls apart.
std::string log_summary(const AddIssueTagArgs& args) {
  return Summary()
      .add("issue_id", args.issue_id)
      .add("tag", args.tag)
      .opt("create", args.create)
      .finish();
}

std::string log_summary(const RemoveIssueTagArgs& args) {
  return Summary().add("issue_id", args.issue_id).add("tag", args.tag).finish();
}

}  // namespace orvane::mcp::tools::tags

namespace tags_ns = orvane::mcp::tools::tags;
// Stands outside the namespace and therefore uses qualified names through the alias.
ORVANE_TOOL_ARGS(tags_ns::ListTagsArgs);
ORVANE_TOOL_ARGS(tags_ns::IssueTagsArgs);
ORVANE_TOOL_ARGS(tags_ns::AddIssueTagArgs);
ORVANE_TOOL_ARGS(tags_ns::RemoveIssueTagArgs);
