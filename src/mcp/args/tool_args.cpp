/*
 * Holds the table that links each tool name to its record type, its kind and the functions that
 * decode its arguments and build its schema. A caller looks a tool up with find_tool_args and
 * decodes through the entry, which yields an AnyArgs. log_summary and dry_run_requested then work
 * on that value without knowing the tool, by visiting the record inside.
 */
#include "mcp/args/tool_args.h"

#include <array>

namespace orvane::mcp::tools {

namespace {

// Erases the record type: each instance has the same signature, so its address fits the one
// decoder member of ToolArgs.
template <class T>
Result<AnyArgs> decode_any(const json::Json& arguments) {
  auto decoded = decode_args<T>(arguments);
  // The decoding error is moved on unchanged; no AnyArgs is made in that case.
  if (!decoded) return std::unexpected(std::move(decoded).error());
  // Names the alternative explicitly instead of leaving the choice to a conversion. T must occur
  // exactly once among the alternatives of AnyArgs, even when several tools share it.
  return AnyArgs(std::in_place_type<T>, std::move(*decoded));
}

// Takes name, decoder and schema from the same T, so the three cannot disagree within an entry.
// The tool name and kind are checked by nothing here.
template <class T>
ToolArgs entry(std::string_view tool, ToolKind kind) {
  return ToolArgs{tool, record_name<T>(), kind, &decode_any<T>, &input_schema<T>};
}

constexpr ToolKind R = ToolKind::read_only;
constexpr ToolKind W = ToolKind::mutation;

}  // namespace

std::span<const ToolArgs> all_tool_args() {
  // Built on the first call, with thread-safe initialization, and kept until the program ends, so
  // the returned span and pointers into it stay valid. The array size follows from the entries.
  // Tool names must be unique, because a lookup stops at the first match.
  static const std::array kTools = {
      entry<issues::GetIssueArgs>("get_issue", R),
      entry<issues::SearchIssuesArgs>("search_issues", R),
      entry<issues::CreateIssueArgs>("create_issue", W),
      entry<issues::UpdateIssueArgs>("update_issue", W),
      entry<issues::DeleteIssueArgs>("delete_issue", W),
      entry<issues::ApplyCommandArgs>("apply_command", ToolKind::previewable_mutation),
      entry<issues::ClearIssueFieldArgs>("clear_issue_field", W),
      entry<issues::SetScheduleArgs>("set_issue_schedule", W),
      entry<issues::IssueIdArgs>("list_issue_custom_fields", R),
      entry<issues::ActivitiesArgs>("get_issue_activities", R),
      entry<issues::TimelineArgs>("get_issue_timeline", R),
      entry<issues::NoArgs>("list_link_types", R),
      entry<issues::IssueIdArgs>("list_issue_links", R),
      entry<issues::LinkArgs>("link_issues", W),
      entry<issues::LinkArgs>("remove_issue_link", W),
      entry<issues::IssueIdArgs>("list_issue_attachments", R),
      entry<issues::AttachmentIdArgs>("get_issue_attachment", R),
      entry<issues::AddAttachmentArgs>("add_issue_attachment", W),
      entry<issues::DeleteAttachmentArgs>("delete_issue_attachment", W),

      entry<agile::NoArgs>("list_boards", R),
      entry<agile::GetBoardArgs>("get_board", R),
      entry<agile::CreateBoardArgs>("create_board", W),
      entry<agile::UpdateBoardArgs>("update_board", W),
      entry<agile::DeleteBoardArgs>("delete_board", W),
      entry<agile::ListSprintsArgs>("list_sprints", R),
      entry<agile::SetSprintArgs>("set_issue_sprint", W),

      entry<projects::NoArgs>("list_projects", R),
      entry<projects::ProjectRefArgs>("get_project", R),
      entry<projects::ProjectRefArgs>("list_project_states", R),
      entry<projects::ProjectRefArgs>("list_project_vcs_processors", R),
      entry<projects::ProjectTeamArgs>("list_project_team", R),
      entry<projects::TeamMemberArgs>("add_project_team_member", W),
      entry<projects::TeamMemberArgs>("remove_project_team_member", W),
      entry<projects::ProjectRoleArgs>("grant_project_role", W),
      entry<projects::ProjectRoleArgs>("revoke_project_role", W),

      entry<articles::ListArticlesArgs>("list_articles", R),
      entry<articles::ArticleIdArgs>("get_article", R),
      entry<articles::CreateArticleArgs>("create_article", W),
      entry<articles::UpdateArticleArgs>("update_article", W),
      entry<articles::DeleteArticleArgs>("delete_article", W),

      entry<comments::ListCommentsArgs>("list_comments", R),
      entry<comments::AddCommentArgs>("add_comment", W),

      entry<tags::ListTagsArgs>("list_tags", R),
      entry<tags::IssueTagsArgs>("list_issue_tags", R),
      entry<tags::AddIssueTagArgs>("add_issue_tag", W),
      entry<tags::RemoveIssueTagArgs>("remove_issue_tag", W),

      entry<users::NoArgs>("get_current_user", R),
      entry<users::ListUsersArgs>("list_users", R),
      entry<users::GetUserArgs>("get_user", R),

      entry<work_items::ListWorkItemsArgs>("list_work_items", R),
      entry<work_items::AddWorkItemArgs>("add_work_item", W),
      entry<work_items::DeleteWorkItemArgs>("delete_work_item", W),

      entry<server::ServerVersionArgs>("get_server_version", R),
  };
  return kTools;
}

// Scans the table in order and compares exactly, including case. An unknown name gives a null
// pointer, which the caller must check for.
const ToolArgs* find_tool_args(std::string_view tool) {
  for (const ToolArgs& t : all_tool_args()) {
    if (t.tool == tool) return &t;
  }
  return nullptr;
}

std::string log_summary(const AnyArgs& args) {
  // The unqualified call picks the overload beside the record's type. A record without its own
  // overload could convert back to AnyArgs and call this function again without end.
  return std::visit([](const auto& a) { return log_summary(a); }, args);
}

bool dry_run_requested(const AnyArgs& args) {
  // Needs a dry_run member in every alternative, including those whose schema hides it. Absent
  // means false, so a call is a dry run only when the client sent true.
  return std::visit([](const auto& a) { return a.dry_run.value_or(false); }, args);
}

}  // namespace orvane::mcp::tools
