// The 53 tools as clients know them: wire name, the description an AI client
// reads before calling, and the dispatch mode that decides what `dry_run`
// does. The router registers a tool by naming its entry here together with
// its argument record and its logic.
#pragma once

#include <array>
#include <string_view>

namespace orvane::mcp::catalog {

enum class DispatchMode {
  read_only,             // dry_run true is refused; nothing is sent
  mutation,              // dry_run true is answered with the envelope; the logic does not run
  previewable_mutation,  // the logic runs and previews itself
};

struct ToolSpec {
  std::string_view name;
  std::string_view description;
  DispatchMode mode;
};

// SearchIssuesArgs
inline constexpr ToolSpec search_issues{
    "search_issues",
    "Search issues with a YouTrack query (e.g. `project: PROJ State: Open #Unresolved`). `top` "
        "limits the count, `skip` offsets for paging. Returns id, summary, custom fields, "
        "assignee, and sprints.",
    DispatchMode::read_only};

// GetIssueArgs
inline constexpr ToolSpec get_issue{
    "get_issue",
    "Get a single issue by its readable ID (e.g. `PROJ-123`) or database ID, including "
        "description, custom fields, comments, work items, sprints, and links.",
    DispatchMode::read_only};

// CreateIssueArgs
inline constexpr ToolSpec create_issue{
    "create_issue",
    "Create a new issue. Requires the project short name and a summary; description, issue "
        "type, and assignee are optional.",
    DispatchMode::mutation};

// UpdateIssueArgs
inline constexpr ToolSpec update_issue{
    "update_issue",
    "Update an existing issue's summary and/or description.",
    DispatchMode::mutation};

// DeleteIssueArgs
inline constexpr ToolSpec delete_issue{
    "delete_issue",
    "Delete an issue by its ID (a readable id like `PROJ-123`, a database id, or a draft id "
        "like `3-22`). WARNING: deletion is IRREVERSIBLE; the caller is responsible for confirming "
        "intent before calling. Inverse of `create_issue` / `create_draft_issue`.",
    DispatchMode::mutation};

// ApplyCommandArgs
inline constexpr ToolSpec apply_command{
    "apply_command",
    "Apply a YouTrack command to an issue (e.g. `State Fixed`, `Assignee me`, `Priority "
        "Critical`). General-purpose way to change fields and links via the command language. For "
        "tags prefer `add_issue_tag` / `remove_issue_tag`, which resolve the tag to its id and "
        "never create one by accident.",
    DispatchMode::previewable_mutation};

// ClearIssueFieldArgs
inline constexpr ToolSpec clear_issue_field{
    "clear_issue_field",
    "Set a single-value custom field on an issue back to no value (the state a freshly filed "
        "issue is in, e.g. `AI Agent` rendered as \"No AI Agent\"). Works for enum, user, date, "
        "and other single-value fields; use `list_issue_custom_fields` for exact field names. "
        "Clearing an already-unset field succeeds as a no-op. YouTrack rejects clearing a field "
        "the project marks required, and that error is returned verbatim. Inverse of setting a "
        "field via `apply_command`.",
    DispatchMode::mutation};

// ActivitiesArgs
inline constexpr ToolSpec get_issue_activities{
    "get_issue_activities",
    "Get the change history (activity stream) of an issue.",
    DispatchMode::read_only};

// IssueIdArgs
inline constexpr ToolSpec list_issue_custom_fields{
    "list_issue_custom_fields",
    "List the custom fields and their current values on an issue.",
    DispatchMode::read_only};

// IssueIdArgs
inline constexpr ToolSpec list_issue_attachments{
    "list_issue_attachments",
    "List the file attachments on an issue.",
    DispatchMode::read_only};

// AddAttachmentArgs
inline constexpr ToolSpec add_issue_attachment{
    "add_issue_attachment",
    "Upload a file as an attachment on an issue, e.g. a screenshot or log. Provide exactly one "
        "of `file_path` (a local path) or `content` (base64 bytes, with `filename`). YouTrack "
        "infers the MIME type from the file name's extension. Returns the created attachment(s) "
        "with id, name, url, size, and mimeType.",
    DispatchMode::mutation};

// AttachmentIdArgs
inline constexpr ToolSpec get_issue_attachment{
    "get_issue_attachment",
    "Download an issue attachment by id (use `list_issue_attachments` to find the id). Returns "
        "the attachment's metadata plus its bytes as base64 in `content_base64`.",
    DispatchMode::read_only};

// DeleteAttachmentArgs
inline constexpr ToolSpec delete_issue_attachment{
    "delete_issue_attachment",
    "Delete an attachment from an issue by id.",
    DispatchMode::mutation};

// issues::NoArgs
inline constexpr ToolSpec list_link_types{
    "list_link_types",
    "List the issue link types configured on the instance (e.g. Relates, Depends on), "
        "including the command-language verbs.",
    DispatchMode::read_only};

// TimelineArgs
inline constexpr ToolSpec get_issue_timeline{
    "get_issue_timeline",
    "Read a computed Gantt-style timeline for a set of issues, selected by a YouTrack `query` "
        "or an explicit `issue_ids` list (provide exactly one). Each entry carries the resolved "
        "start/end dates, estimation, assignee, and dependency/parent/child relationships. "
        "YouTrack has no Gantt REST resource, so the timeline is computed from issue primitives; "
        "the start-date/estimation/due-date/assignee fields and the dependency/aggregation link "
        "verbs are overridable.",
    DispatchMode::read_only};

// LinkArgs
inline constexpr ToolSpec link_issues{
    "link_issues",
    "Create a link from one issue to another. Identify `link_type` by its command verb (e.g. "
        "`depends on`, `parent for`, `relates to`) or the link-type display name; use "
        "`list_link_types` to discover the available verbs. Returns `linkedIssueCounts`, the "
        "source issue's per-verb link counts after the change. Inverse: `remove_issue_link`.",
    DispatchMode::mutation};

// LinkArgs
inline constexpr ToolSpec remove_issue_link{
    "remove_issue_link",
    "Remove an existing link from one issue to another, identified by the same `link_type` "
        "verb/name used to create it. Returns `linkedIssueCounts`, the source issue's per-verb "
        "link counts after removal, so the caller can confirm the count dropped. Both ids may be "
        "readable (e.g. `PROJ-123`) or internal. Removing a link that does not exist is an "
        "invalid-params error naming the link, distinct from an unresolvable issue id. Inverse of "
        "`link_issues`.",
    DispatchMode::mutation};

// IssueIdArgs
inline constexpr ToolSpec list_issue_links{
    "list_issue_links",
    "List an issue's links as focused summaries: link-type name, direction, command verb, and "
        "target issue ids.",
    DispatchMode::read_only};

// SetScheduleArgs
inline constexpr ToolSpec set_issue_schedule{
    "set_issue_schedule",
    "Set an issue's scheduling fields: `start_date` and/or `due_date` (each `yyyy-MM-dd`) "
        "and/or `estimation_minutes`. Provide at least one. The start/due date custom-field names "
        "are overridable (default `Start date` / `Due date`).",
    DispatchMode::mutation};

// ListTagsArgs
inline constexpr ToolSpec list_tags{
    "list_tags",
    "List every issue tag defined on the instance, with its name and database id. Tag names "
        "are not unique, so the id is what identifies a tag; use this to check a name exists "
        "before `add_issue_tag`.",
    DispatchMode::read_only};

// IssueTagsArgs
inline constexpr ToolSpec list_issue_tags{
    "list_issue_tags",
    "List the tags attached to one issue, with name and database id.",
    DispatchMode::read_only};

// AddIssueTagArgs
inline constexpr ToolSpec add_issue_tag{
    "add_issue_tag",
    "Attach an EXISTING tag to an issue, resolved by exact name to its database id. This does "
        "NOT create a tag: an unknown name is an error naming the near matches, and an ambiguous "
        "name is an error naming every candidate id. Pass `create: true` to create the "
        "instance-wide tag first, which affects every project on the instance. Inverse: "
        "`remove_issue_tag`.",
    DispatchMode::mutation};

// RemoveIssueTagArgs
inline constexpr ToolSpec remove_issue_tag{
    "remove_issue_tag",
    "Detach a tag from an issue, resolved by name or id against the tags attached to that "
        "issue. The tag itself is left defined on the instance; only the issue's reference to it "
        "is removed. The issue's tags are re-read afterwards, so a request the server accepted and "
        "then ignored is reported. Inverse of `add_issue_tag`.",
    DispatchMode::mutation};

// ListCommentsArgs
inline constexpr ToolSpec list_comments{
    "list_comments",
    "List comments on an issue, including author and timestamps.",
    DispatchMode::read_only};

// AddCommentArgs
inline constexpr ToolSpec add_comment{
    "add_comment",
    "Add a comment to an issue.",
    DispatchMode::mutation};

// ListWorkItemsArgs
inline constexpr ToolSpec list_work_items{
    "list_work_items",
    "List time-tracking work items logged against an issue.",
    DispatchMode::read_only};

// AddWorkItemArgs
inline constexpr ToolSpec add_work_item{
    "add_work_item",
    "Log a time-tracking work item against an issue. Requires the issue ID, a positive "
        "duration in minutes, and a description.",
    DispatchMode::mutation};

// DeleteWorkItemArgs
inline constexpr ToolSpec delete_work_item{
    "delete_work_item",
    "Delete a work item from an issue by its ID.",
    DispatchMode::mutation};

// projects::NoArgs
inline constexpr ToolSpec list_projects{
    "list_projects",
    "List all projects, including short name, name, description, archived status, and leader.",
    DispatchMode::read_only};

// ProjectRefArgs
inline constexpr ToolSpec get_project{
    "get_project",
    "Get a single project by its short name.",
    DispatchMode::read_only};

// ProjectRefArgs
inline constexpr ToolSpec list_project_states{
    "list_project_states",
    "List the valid State values for a project's State custom field.",
    DispatchMode::read_only};

// ProjectRefArgs
inline constexpr ToolSpec list_project_vcs_processors{
    "list_project_vcs_processors",
    "List the VCS integration processors configured on a project.",
    DispatchMode::read_only};

// ProjectTeamArgs
inline constexpr ToolSpec list_project_team{
    "list_project_team",
    "List who has access to a project: the team's member users and member groups, the team "
        "group itself, and every project-scoped role assignment. Set `all: true` to also return "
        "non-member role holders (\"Other People with Access\"). Requires a YouTrack 2026.1 or "
        "newer server; older servers return 404.",
    DispatchMode::read_only};

// TeamMemberArgs
inline constexpr ToolSpec add_project_team_member{
    "add_project_team_member",
    "Add a user (by login) or a group (by name) to a project's team. Pass exactly one of "
        "`user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return 404.",
    DispatchMode::mutation};

// TeamMemberArgs
inline constexpr ToolSpec remove_project_team_member{
    "remove_project_team_member",
    "Remove a user (by login) or a group (by name) from a project's team. Pass exactly one of "
        "`user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return 404.",
    DispatchMode::mutation};

// ProjectRoleArgs
inline constexpr ToolSpec grant_project_role{
    "grant_project_role",
    "Grant a project-scoped role to a user (by login) or a group (by name). Pass exactly one "
        "of `user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return "
        "404.",
    DispatchMode::mutation};

// ProjectRoleArgs
inline constexpr ToolSpec revoke_project_role{
    "revoke_project_role",
    "Revoke a project-scoped role from a user (by login) or a group (by name). Pass exactly "
        "one of `user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers "
        "return 404.",
    DispatchMode::mutation};

// ServerVersionArgs
inline constexpr ToolSpec get_server_version{
    "get_server_version",
    "Get the connected YouTrack server's own version and build number. Reports the server, not "
        "the `orvane` client. The project team and role tools require a YouTrack 2026.1 or newer "
        "server, so check here first.",
    DispatchMode::read_only};

// ListArticlesArgs
inline constexpr ToolSpec list_articles{
    "list_articles",
    "List knowledge base articles, optionally filtered by project short name and/or a search "
        "query.",
    DispatchMode::read_only};

// ArticleIdArgs
inline constexpr ToolSpec get_article{
    "get_article",
    "Get a single knowledge base article by ID, including its content.",
    DispatchMode::read_only};

// CreateArticleArgs
inline constexpr ToolSpec create_article{
    "create_article",
    "Create a new knowledge base article. Requires the project short name and a summary; "
        "content and a parent article ID are optional.",
    DispatchMode::mutation};

// UpdateArticleArgs
inline constexpr ToolSpec update_article{
    "update_article",
    "Update an existing article's summary and/or content.",
    DispatchMode::mutation};

// DeleteArticleArgs
inline constexpr ToolSpec delete_article{
    "delete_article",
    "Delete a knowledge base article by ID.",
    DispatchMode::mutation};

// agile::NoArgs
inline constexpr ToolSpec list_boards{
    "list_boards",
    "List agile boards (id and name).",
    DispatchMode::read_only};

// GetBoardArgs
inline constexpr ToolSpec get_board{
    "get_board",
    "Read the full settings of one agile board by name: owner, projects, column settings and "
        "WIP limits, swimlanes, sprint settings and sprints, estimation fields, colour coding, "
        "backlog, and visibility.",
    DispatchMode::read_only};

// CreateBoardArgs
inline constexpr ToolSpec create_board{
    "create_board",
    "Create an agile board. `projects` is the list of project short names the board draws from "
        "and must not be empty; `owner` defaults to the authenticated account; `template` "
        "(`kanban` or `scrum`) pre-populates columns and sprints, and omitting it creates a board "
        "with no columns.",
    DispatchMode::mutation};

// UpdateBoardArgs
inline constexpr ToolSpec update_board{
    "update_board",
    "Change the settings of an agile board. Only the settings named in the arguments are "
        "written, so anything omitted is left as it is on the server. A name that matches several "
        "projects, groups, fields, or columns is an error listing the candidates rather than a "
        "guess.",
    DispatchMode::mutation};

// DeleteBoardArgs
inline constexpr ToolSpec delete_board{
    "delete_board",
    "Delete an agile board by name, then re-read the board list to confirm the delete took "
        "effect. The board's sprints go with it; the issues do not.",
    DispatchMode::mutation};

// ListSprintsArgs
inline constexpr ToolSpec list_sprints{
    "list_sprints",
    "List the sprints on an agile board by board name.",
    DispatchMode::read_only};

// SetSprintArgs
inline constexpr ToolSpec set_issue_sprint{
    "set_issue_sprint",
    "Assign an issue to a sprint on an agile board (both identified by name).",
    DispatchMode::mutation};

// users::NoArgs
inline constexpr ToolSpec get_current_user{
    "get_current_user",
    "Get the current authenticated user.",
    DispatchMode::read_only};

// ListUsersArgs
inline constexpr ToolSpec list_users{
    "list_users",
    "List users, optionally filtered by a query string matching login, full name, or email.",
    DispatchMode::read_only};

// GetUserArgs
inline constexpr ToolSpec get_user{
    "get_user",
    "Get a single user by login.",
    DispatchMode::read_only};

// Every tool, in the order of the tool families in the code.
inline constexpr std::array<const ToolSpec*, 53> kAll = {
    &search_issues,
    &get_issue,
    &create_issue,
    &update_issue,
    &delete_issue,
    &apply_command,
    &clear_issue_field,
    &get_issue_activities,
    &list_issue_custom_fields,
    &list_issue_attachments,
    &add_issue_attachment,
    &get_issue_attachment,
    &delete_issue_attachment,
    &list_link_types,
    &get_issue_timeline,
    &link_issues,
    &remove_issue_link,
    &list_issue_links,
    &set_issue_schedule,
    &list_tags,
    &list_issue_tags,
    &add_issue_tag,
    &remove_issue_tag,
    &list_comments,
    &add_comment,
    &list_work_items,
    &add_work_item,
    &delete_work_item,
    &list_projects,
    &get_project,
    &list_project_states,
    &list_project_vcs_processors,
    &list_project_team,
    &add_project_team_member,
    &remove_project_team_member,
    &grant_project_role,
    &revoke_project_role,
    &get_server_version,
    &list_articles,
    &get_article,
    &create_article,
    &update_article,
    &delete_article,
    &list_boards,
    &get_board,
    &create_board,
    &update_board,
    &delete_board,
    &list_sprints,
    &set_issue_sprint,
    &get_current_user,
    &list_users,
    &get_user};

}  // namespace orvane::mcp::catalog
