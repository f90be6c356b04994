/*
 * Describes the arguments of the issue comment tools once per record, for decoding and schema
 * alike, and builds log summaries that name the issue but do not quote the comment.
 */
#include "mcp/args/comments.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::comments {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::kIssueIdText;
using args_detail::table;

}  // namespace

constexpr auto arg_table(record::Of<ListCommentsArgs>) {
  using A = ListCommentsArgs;
  return table<A>("ListCommentsArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText));
}

constexpr auto arg_table(record::Of<AddCommentArgs>) {
  using A = AddCommentArgs;
  // Both members are plain strings and so required, yet an empty `text` still decodes; the
  // summary's `has_text` is then false.
  return table<A>("AddCommentArgs", "", DryRun::published,
                  arg("issue_id", &A::issue_id, kIssueIdText),
                  arg("text", &A::text, "Comment text (Markdown)."));
}

std::string log_summary(const ListCommentsArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

std::string log_summary(const AddCommentArgs& args) {
  // The text is required, so the flag tells whether it says anything.
  return Summary().add("issue_id", args.issue_id).flag("has_text", !args.text.empty()).finish();
}

}  // namespace orvane::mcp::tools::comments

namespace comments_ns = orvane::mcp::tools::comments;
// These follow the tables because instantiating the routes needs each table's deduced return type.
ORVANE_TOOL_ARGS(comments_ns::ListCommentsArgs);
ORVANE_TOOL_ARGS(comments_ns::AddCommentArgs);
