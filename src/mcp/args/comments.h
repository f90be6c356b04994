// Argument records of the issue comment tools.
#pragma once

#include <optional>
#include <string>

namespace orvane::mcp::tools::comments {

// list_comments.
struct ListCommentsArgs {
  std::string issue_id;
  // Hidden from the schema but still decoded when a call sends it.
  std::optional<bool> dry_run;
  bool operator==(const ListCommentsArgs&) const = default;
};

// add_comment.
struct AddCommentArgs {
  std::string issue_id;
  // Required, but it may be empty: decoding demands that the member is there, not that it has
  // content.
  std::string text;
  std::optional<bool> dry_run;
  bool operator==(const AddCommentArgs&) const = default;
};

std::string log_summary(const ListCommentsArgs& args);
std::string log_summary(const AddCommentArgs& args);

}  // namespace orvane::mcp::tools::comments
