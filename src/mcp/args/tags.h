// Argument records of the tag tools.
#pragma once

#include <optional>
#include <string>

namespace orvane::mcp::tools::tags {

// list_tags.
struct ListTagsArgs {
  // Present even though the tool takes no arguments, because dry_run_requested reads it from every
  // record type.
  std::optional<bool> dry_run;
  bool operator==(const ListTagsArgs&) const = default;
};

// list_issue_tags.
struct IssueTagsArgs {
  std::string issue_id;
  std::optional<bool> dry_run;
  bool operator==(const IssueTagsArgs&) const = default;
};

// add_issue_tag.
struct AddIssueTagArgs {
  std::string issue_id;
  std::string tag;
  // Optional rather than a plain bool, so the log can show whether the client sent it.
  std::optional<bool> create;
  std::optional<bool> dry_run;
  bool operator==(const AddIssueTagArgs&) const = default;
};

// remove_issue_tag.
struct RemoveIssueTagArgs {
  std::string issue_id;
  // Logged exactly as given, so the log line does not tell which of the two it was.
  std::string tag;  // name or id
  std::optional<bool> dry_run;
  bool operator==(const RemoveIssueTagArgs&) const = default;
};

std::string log_summary(const ListTagsArgs& args);
std::string log_summary(const IssueTagsArgs& args);
std::string log_summary(const AddIssueTagArgs& args);
std::string log_summary(const RemoveIssueTagArgs& args);

}  // namespace orvane::mcp::tools::tags
