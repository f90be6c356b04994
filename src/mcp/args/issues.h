// Argument records of the issue tools: reading, searching and changing
// issues, commands, custom fields and schedules, activities and timelines,
// links and attachments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::mcp::tools::issues {

// list_issue_links, list_issue_attachments, list_issue_custom_fields.
struct IssueIdArgs {
  // Three tools share this record, so a member added here changes what all three accept. A plain
  // std::string has no absent state: once the record exists, a missing id cannot be told from an
  // empty one.
  std::string issue_id;
  // Each record in this header carries this member because dry_run_requested reads it from
  // whichever record AnyArgs holds, without knowing the type. An absent value counts as false
  // there; a record without the member would not compile in that visitor.
  std::optional<bool> dry_run;
  // Compares member by member, so an absent dry_run and an explicit false are unequal even though
  // dry_run_requested answers false for both.
  bool operator==(const IssueIdArgs&) const = default;
};

// get_issue.
struct GetIssueArgs {
  // Same members as IssueIdArgs but a type of its own, which gives get_issue its own record name
  // and schema.
  std::string issue_id;
  std::optional<bool> dry_run;
  bool operator==(const GetIssueArgs&) const = default;
};

// search_issues.
struct SearchIssuesArgs {
  std::optional<std::string> query;
  // Unsigned 32-bit, so 0 to 4294967295 fits. No default is applied here: an absent value stays
  // absent until the tool reads it.
  std::optional<std::uint32_t> top;
  std::optional<std::uint32_t> skip;
  std::optional<bool> dry_run;
  bool operator==(const SearchIssuesArgs&) const = default;
};

// create_issue.
struct CreateIssueArgs {
  std::string project_short_name;
  std::string summary;
  std::optional<std::string> description;
  std::optional<std::string> issue_type;
  std::optional<std::string> assignee;
  std::optional<bool> dry_run;
  bool operator==(const CreateIssueArgs&) const = default;
};

// update_issue.
struct UpdateIssueArgs {
  std::string issue_id;
  // Absent and empty are different values: nullopt means the client sent no summary, while "" is a
  // text that was sent. Keep the two apart when passing an update on.
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::optional<bool> dry_run;
  bool operator==(const UpdateIssueArgs&) const = default;
};

// delete_issue.
struct DeleteIssueArgs {
  std::string issue_id;
  std::optional<bool> dry_run;
  bool operator==(const DeleteIssueArgs&) const = default;
};

// apply_command.
struct ApplyCommandArgs {
  std::string issue_id;
  std::string command;
  std::optional<bool> dry_run;
  bool operator==(const ApplyCommandArgs&) const = default;
};

// clear_issue_field.
struct ClearIssueFieldArgs {
  std::string issue_id;
  std::string field_name;
  std::optional<bool> dry_run;
  bool operator==(const ClearIssueFieldArgs&) const = default;
};

// set_issue_schedule. The dates are plain texts here; the tool checks them.
struct SetScheduleArgs {
  std::string issue_id;
  std::optional<std::string> start_date;
  std::optional<std::string> due_date;
  // Whole minutes, so one and a half hours is 90; fractions of a minute cannot be expressed.
  std::optional<std::uint32_t> estimation_minutes;
  std::optional<std::string> start_date_field;
  std::optional<std::string> due_date_field;
  std::optional<bool> dry_run;
  bool operator==(const SetScheduleArgs&) const = default;
};

// get_issue_activities.
struct ActivitiesArgs {
  std::string issue_id;
  std::optional<std::uint32_t> limit;
  std::optional<bool> dry_run;
  bool operator==(const ActivitiesArgs&) const = default;
};

// get_issue_timeline. The defaults named in the schema are the tool's.
struct TimelineArgs {
  std::optional<std::string> query;
  // Has three states: absent, an empty list, and a filled one. count_of maps them to nullopt, 0
  // and the entry count, so only the absent list vanishes from a summary built with it.
  std::optional<std::vector<std::string>> issue_ids;
  std::optional<std::string> start_date_field;
  std::optional<std::string> estimation_field;
  std::optional<std::string> due_date_field;
  std::optional<std::string> assignee_field;
  std::optional<std::string> dependency_link;
  std::optional<std::string> aggregation_link;
  // Signed 64-bit, unlike the estimate in SetScheduleArgs, so zero and negative numbers also fit
  // the type.
  std::optional<std::int64_t> minutes_per_day;
  std::optional<bool> dry_run;
  bool operator==(const TimelineArgs&) const = default;
};

// link_issues, remove_issue_link.
struct LinkArgs {
  // Both ids are plain strings, so initializing by position with the two swapped still compiles.
  // The direction of the link rests on which member holds which id.
  std::string issue_id;
  std::string link_type;
  std::string target_issue_id;
  std::optional<bool> dry_run;
  bool operator==(const LinkArgs&) const = default;
};

// get_issue_attachment.
struct AttachmentIdArgs {
  std::string issue_id;
  std::string attachment_id;
  std::optional<bool> dry_run;
  bool operator==(const AttachmentIdArgs&) const = default;
};

// delete_issue_attachment: apart from AttachmentIdArgs only so that its
// schema can offer `dry_run`.
struct DeleteAttachmentArgs {
  std::string issue_id;
  std::string attachment_id;
  std::optional<bool> dry_run;
  bool operator==(const DeleteAttachmentArgs&) const = default;
};

// add_issue_attachment. Which of `file_path` and `content` must be given is
// the tool's rule.
struct AddAttachmentArgs {
  std::string issue_id;
  std::optional<std::string> file_path;
  // Kept as encoded text, about four characters for every three bytes of the file.
  std::optional<std::string> content;  // Base64, as sent
  std::optional<std::string> filename;
  std::optional<bool> dry_run;
  bool operator==(const AddAttachmentArgs&) const = default;
};

// list_link_types.
struct NoArgs {
  std::optional<bool> dry_run;
  bool operator==(const NoArgs&) const = default;
};

// These overloads must stay in the namespace of their records: the LogArgs concept and the visitor
// over AnyArgs call log_summary unqualified and find it through the argument's type.
std::string log_summary(const IssueIdArgs& args);
std::string log_summary(const GetIssueArgs& args);
std::string log_summary(const SearchIssuesArgs& args);
std::string log_summary(const CreateIssueArgs& args);
std::string log_summary(const UpdateIssueArgs& args);
std::string log_summary(const DeleteIssueArgs& args);
std::string log_summary(const ApplyCommandArgs& args);
std::string log_summary(const ClearIssueFieldArgs& args);
std::string log_summary(const SetScheduleArgs& args);
std::string log_summary(const ActivitiesArgs& args);
std::string log_summary(const TimelineArgs& args);
std::string log_summary(const LinkArgs& args);
std::string log_summary(const AttachmentIdArgs& args);
std::string log_summary(const DeleteAttachmentArgs& args);
// By the rule in summary.h, file_path and content may show up in this text only as flags telling
// whether they were passed.
std::string log_summary(const AddAttachmentArgs& args);
std::string log_summary(const NoArgs& args);

}  // namespace orvane::mcp::tools::issues
