/*
 * Holds the table of tools and the store of their published argument schemas. A caller gets a row
 * from `all` or `find` and works through its function pointers: `input_schema` ends in
 * `cached_input_schema`, while `prepare` decodes the arguments into a call that reaches the logic
 * through `detail::run_call`. The table is a compile-time constant, so reading it needs no lock;
 * the schema store changes as records are first asked for, and its own mutex guards it. The two
 * `_here` functions fit logic that needs the row or the host to a shape `run_call` accepts.
 */
#include "mcp/catalog.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "mcp/args/json_schema.h"
#include "mcp/tools/agile.h"
#include "mcp/tools/articles.h"
#include "mcp/tools/attachments.h"
#include "mcp/tools/comments.h"
#include "mcp/tools/issue_fields.h"
#include "mcp/tools/issue_history.h"
#include "mcp/tools/issues.h"
#include "mcp/tools/links.h"
#include "mcp/tools/projects.h"
#include "mcp/tools/server.h"
#include "mcp/tools/tags.h"
#include "mcp/tools/users.h"
#include "mcp/tools/work_items.h"

namespace orvane::mcp {
namespace {

// Published schemas by record type. The key is the C++ type and not its bare name, because issues,
// projects, agile and users each have a `NoArgs` of their own, and a key made from that name would
// give all four the schema generated first. Rows with the same record share one entry: the three
// `IssueIdArgs` rows lead to a single schema. Entries are added but not replaced or erased, so a
// record keeps its schema once it has one.
struct SchemaCache {
  // Guards `schemas`: held shared to look up, exclusively to insert. An insertion may rehash the
  // map, which must not happen under a running lookup.
  std::shared_mutex mutex;
  // The document is const because many threads may read it at once without a lock. The shared
  // pointer lets a caller keep it after the mutex is released, and a rehash of the map does not
  // move it.
  std::unordered_map<std::type_index, std::shared_ptr<const json::Json>> schemas;
};

// The one cache of the process. As a function-local static it is built on the first call, exactly
// once even if several threads arrive together, and it does not depend on the order in which other
// files' globals are initialised.
SchemaCache& schema_cache() {
  static SchemaCache cache;
  return cache;
}

}  // namespace

// Looks the type up, and on a miss generates, checks and stores the schema. `type`, `record_name`
// and `generate` must all belong to the same record, as `input_schema_of` ensures by taking them
// from one `Args`; a mismatched set would keep the wrong schema under that type until the process
// ends. On a hit neither function is called, and `record_name` is needed only for the failure
// message.
std::shared_ptr<const json::Json> cached_input_schema(std::type_index type, std::string_view (*record_name)(),
                                                      json::Json (*generate)()) {
  SchemaCache& cache = schema_cache();
  {
    // Shared, so that lookups do not hold each other up once the schemas exist. The enclosing
    // block ends this lock before the exclusive one is taken below: a `std::shared_mutex` cannot
    // be upgraded, and a thread that asked for exclusive ownership while still holding it shared
    // could wait for itself forever.
    std::shared_lock lock(cache.mutex);
    // The returned pointer is copied before the lock is released, so a concurrent insertion cannot
    // disturb the read of the map entry.
    if (auto it = cache.schemas.find(type); it != cache.schemas.end()) return it->second;
  }
  // Runs with no lock held, so lookups of other records go on while this one is built. The price
  // is that two threads can miss on the same type and both generate it. `generate` must therefore
  // bear being run at the same time by several threads and give an equal schema each time, since
  // one of the results is dropped.
  auto published = schema::publish(generate());
  // The return type has no room for an error and callers use the pointer as it comes, so a failure
  // ends the process here instead of being cached or passed on as null.
  if (!published) {
    const std::string_view name = record_name();
    // A `string_view` need not end in a null byte, so the name is printed with an explicit length,
    // which printf wants as an `int`: "GetUserArgs" goes out with a precision of 11.
    std::fprintf(stderr, "argument record %.*s has no usable input schema: %s\n", static_cast<int>(name.size()),
                 name.data(), published.error().message().c_str());
    // Ends the process without unwinding the stack or running exit handlers, so the message above
    // has to be written first.
    std::abort();
  }
  // Wrapped before the exclusive lock is taken, so that the lock covers little more than the
  // insertion.
  auto shared = std::make_shared<const json::Json>(std::move(*published));
  // Held until the result has been copied out. If threads A and B both missed and A inserts first,
  // B's `emplace` changes nothing and yields A's entry, so B returns A's pointer and its own
  // document is freed. Every caller thus shares one document per record.
  std::unique_lock lock(cache.mutex);
  // Another thread may have generated it meanwhile; keep the first.
  return cache.schemas.emplace(type, std::move(shared)).first->second;
}

namespace catalog {
namespace {

using namespace tools;

// For tools that change nothing. `run_call` does not force `dry_run` on these rows under the
// process's --dry-run, and `prepare_call` keeps their arguments so that a call can be run again. A
// tool that writes must not get this mode: it would do its work even when the whole process was
// asked only to preview.
constexpr DispatchMode kRead = DispatchMode::read_only;
// For tools that write and cannot preview themselves. A dry run is answered from the record alone
// by the envelope, so the logic needs no `dry_run` branch of its own. The arguments are moved into
// the logic, which makes the prepared call good for one run.
constexpr DispatchMode kWrite = DispatchMode::mutation;
// For logic that looks at `dry_run` itself. The logic is entered even for a dry run, so it has to
// check the flag before it sends a change; a tool that ignored the flag would write during a
// preview. Only `apply_command` uses it.
constexpr DispatchMode kPreview = DispatchMode::previewable_mutation;

// The upload reads a local file only where its host allows it.
LogicResult add_attachment_here(const CallScope& call, ClientHandle client, issues::AddAttachmentArgs args) {
  // Asked on each call and not fixed in the row, because one table serves whatever host the call
  // runs on. The `CallScope` parameter is what makes `run_call` hand over the host: it tests
  // whether the logic can be invoked with one and otherwise passes just the client and the record.
  const auto local_files = call.host.reads_local_files() ? issues::LocalFiles::allowed : issues::LocalFiles::refused;
  // Passes the host's answer on next to the arguments, so the upload logic applies the decision
  // and needs no knowledge of the host. The record is moved, since its `content` may hold a whole
  // file in base64.
  return issues::add_attachment(std::move(client), std::move(args), local_files);
}

// A preview names its tool as its row does.
LogicResult apply_command_here(const CallScope& call, ClientHandle client, issues::ApplyCommandArgs args) {
  // Takes the name from the row being run, so renaming the tool in the table also renames it in
  // the preview, with no second literal to keep in step.
  return issues::apply_command(std::move(client), std::move(args), call.tool.name);
}

// A new tool is one row here: its argument record, its logic, its wire name,
// its dispatch mode and its description, in its family's place.
constexpr std::array kTools{
    tool_row<issues::SearchIssuesArgs, &issues::search_issues>("search_issues", kRead,
        "Search issues with a YouTrack query (e.g. `project: PROJ State: Open #Unresolved`). `top` "
        "limits the count, `skip` offsets for paging. Returns id, summary, custom fields, "
        "assignee, and sprints."),
    tool_row<issues::GetIssueArgs, &issues::get_issue>("get_issue", kRead,
        "Get a single issue by its readable ID (e.g. `PROJ-123`) or database ID, including "
        "description, custom fields, comments, work items, sprints, and links."),
    tool_row<issues::CreateIssueArgs, &issues::create_issue>("create_issue", kWrite,
        "Create a new issue. Requires the project short name and a summary; description, issue "
        "type, and assignee are optional."),
    tool_row<issues::UpdateIssueArgs, &issues::update_issue>("update_issue", kWrite,
        "Update an existing issue's summary and/or description."),
    tool_row<issues::DeleteIssueArgs, &issues::delete_issue>("delete_issue", kWrite,
        "Delete an issue by its ID (a readable id like `PROJ-123`, a database id, or a draft id "
        "like `3-22`). WARNING: deletion is IRREVERSIBLE; the caller is responsible for confirming "
        "intent before calling. Inverse of `create_issue` / `create_draft_issue`."),
    tool_row<issues::ApplyCommandArgs, &apply_command_here>("apply_command", kPreview,
        "Apply a YouTrack command to an issue (e.g. `State Fixed`, `Assignee me`, `Priority "
        "Critical`). General-purpose way to change fields and links via the command language. For "
        "tags prefer `add_issue_tag` / `remove_issue_tag`, which resolve the tag to its id and "
        "never create one by accident."),
    tool_row<issues::ClearIssueFieldArgs, &issues::clear_issue_field>("clear_issue_field", kWrite,
        "Set a single-value custom field on an issue back to no value (the state a freshly filed "
        "issue is in, e.g. `AI Agent` rendered as \"No AI Agent\"). Works for enum, user, date, "
        "and other single-value fields; use `list_issue_custom_fields` for exact field names. "
        "Clearing an already-unset field succeeds as a no-op. YouTrack rejects clearing a field "
        "the project marks required, and that error is returned verbatim. Inverse of setting a "
        "field via `apply_command`."),
    tool_row<issues::ActivitiesArgs, &issues::get_activities>("get_issue_activities", kRead,
        "Get the change history (activity stream) of an issue."),
    tool_row<issues::IssueIdArgs, &issues::list_issue_custom_fields>("list_issue_custom_fields", kRead,
        "List the custom fields and their current values on an issue."),
    tool_row<issues::IssueIdArgs, &issues::list_attachments>("list_issue_attachments", kRead,
        "List the file attachments on an issue."),
    tool_row<issues::AddAttachmentArgs, &add_attachment_here>("add_issue_attachment", kWrite,
        "Upload a file as an attachment on an issue, e.g. a screenshot or log. Provide exactly one "
        "of `file_path` (a local path) or `content` (base64 bytes, with `filename`). YouTrack "
        "infers the MIME type from the file name's extension. Returns the created attachment(s) "
        "with id, name, url, size, and mimeType."),
    tool_row<issues::AttachmentIdArgs, &issues::get_attachment>("get_issue_attachment", kRead,
        "Download an issue attachment by id (use `list_issue_attachments` to find the id). Returns "
        "the attachment's metadata plus its bytes as base64 in `content_base64`."),
    tool_row<issues::DeleteAttachmentArgs, &issues::delete_attachment>("delete_issue_attachment", kWrite,
        "Delete an attachment from an issue by id."),
    tool_row<issues::NoArgs, &issues::list_link_types>("list_link_types", kRead,
        "List the issue link types configured on the instance (e.g. Relates, Depends on), "
        "including the command-language verbs."),
    tool_row<issues::TimelineArgs, &issues::get_issue_timeline>("get_issue_timeline", kRead,
        "Read a computed Gantt-style timeline for a set of issues, selected by a YouTrack `query` "
        "or an explicit `issue_ids` list (provide exactly one). Each entry carries the resolved "
        "start/end dates, estimation, assignee, and dependency/parent/child relationships. "
        "YouTrack has no Gantt REST resource, so the timeline is computed from issue primitives; "
        "the start-date/estimation/due-date/assignee fields and the dependency/aggregation link "
        "verbs are overridable."),
    tool_row<issues::LinkArgs, &issues::link_issues>("link_issues", kWrite,
        "Create a link from one issue to another. Identify `link_type` by its command verb (e.g. "
        "`depends on`, `parent for`, `relates to`) or the link-type display name; use "
        "`list_link_types` to discover the available verbs. Returns `linkedIssueCounts`, the "
        "source issue's per-verb link counts after the change. Inverse: `remove_issue_link`."),
    tool_row<issues::LinkArgs, &issues::remove_issue_link>("remove_issue_link", kWrite,
        "Remove an existing link from one issue to another, identified by the same `link_type` "
        "verb/name used to create it. Returns `linkedIssueCounts`, the source issue's per-verb "
        "link counts after removal, so the caller can confirm the count dropped. Both ids may be "
        "readable (e.g. `PROJ-123`) or internal. Removing a link that does not exist is an "
        "invalid-params error naming the link, distinct from an unresolvable issue id. Inverse of "
        "`link_issues`."),
    tool_row<issues::IssueIdArgs, &issues::list_issue_links>("list_issue_links", kRead,
        "List an issue's links as focused summaries: link-type name, direction, command verb, and "
        "target issue ids."),
    tool_row<issues::SetScheduleArgs, &issues::set_issue_schedule>("set_issue_schedule", kWrite,
        "Set an issue's scheduling fields: `start_date` and/or `due_date` (each `yyyy-MM-dd`) "
        "and/or `estimation_minutes`. Provide at least one. The start/due date custom-field names "
        "are overridable (default `Start date` / `Due date`)."),
    tool_row<tags::ListTagsArgs, &tags::list_tags>("list_tags", kRead,
        "List every issue tag defined on the instance, with its name and database id. Tag names "
        "are not unique, so the id is what identifies a tag; use this to check a name exists "
        "before `add_issue_tag`."),
    tool_row<tags::IssueTagsArgs, &tags::list_issue_tags>("list_issue_tags", kRead,
        "List the tags attached to one issue, with name and database id."),
    tool_row<tags::AddIssueTagArgs, &tags::add_issue_tag>("add_issue_tag", kWrite,
        "Attach an EXISTING tag to an issue, resolved by exact name to its database id. This does "
        "NOT create a tag: an unknown name is an error naming the near matches, and an ambiguous "
        "name is an error naming every candidate id. Pass `create: true` to create the "
        "instance-wide tag first, which affects every project on the instance. Inverse: "
        "`remove_issue_tag`."),
    tool_row<tags::RemoveIssueTagArgs, &tags::remove_issue_tag>("remove_issue_tag", kWrite,
        "Detach a tag from an issue, resolved by name or id against the tags attached to that "
        "issue. The tag itself is left defined on the instance; only the issue's reference to it "
        "is removed. The issue's tags are re-read afterwards, so a request the server accepted and "
        "then ignored is reported. Inverse of `add_issue_tag`."),
    tool_row<comments::ListCommentsArgs, &comments::list_comments>("list_comments", kRead,
        "List comments on an issue, including author and timestamps."),
    tool_row<comments::AddCommentArgs, &comments::add_comment>("add_comment", kWrite,
        "Add a comment to an issue."),
    tool_row<work_items::ListWorkItemsArgs, &work_items::list_work_items>("list_work_items", kRead,
        "List time-tracking work items logged against an issue."),
    tool_row<work_items::AddWorkItemArgs, &work_items::add_work_item>("add_work_item", kWrite,
        "Log a time-tracking work item against an issue. Requires the issue ID, a positive "
        "duration in minutes, and a description."),
    tool_row<work_items::DeleteWorkItemArgs, &work_items::delete_work_item>("delete_work_item", kWrite,
        "Delete a work item from an issue by its ID."),
    tool_row<projects::NoArgs, &projects::list_projects>("list_projects", kRead,
        "List all projects, including short name, name, description, archived status, and leader."),
    tool_row<projects::ProjectRefArgs, &projects::get_project>("get_project", kRead,
        "Get a single project by its short name."),
    tool_row<projects::ProjectRefArgs, &projects::list_states>("list_project_states", kRead,
        "List the valid State values for a project's State custom field."),
    tool_row<projects::ProjectRefArgs, &projects::list_vcs_processors>("list_project_vcs_processors", kRead,
        "List the VCS integration processors configured on a project."),
    tool_row<projects::ProjectTeamArgs, &projects::list_team>("list_project_team", kRead,
        "List who has access to a project: the team's member users and member groups, the team "
        "group itself, and every project-scoped role assignment. Set `all: true` to also return "
        "non-member role holders (\"Other People with Access\"). Requires a YouTrack 2026.1 or "
        "newer server; older servers return 404."),
    tool_row<projects::TeamMemberArgs, &projects::add_team_member>("add_project_team_member", kWrite,
        "Add a user (by login) or a group (by name) to a project's team. Pass exactly one of "
        "`user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return 404."),
    tool_row<projects::TeamMemberArgs, &projects::remove_team_member>("remove_project_team_member", kWrite,
        "Remove a user (by login) or a group (by name) from a project's team. Pass exactly one of "
        "`user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return 404."),
    tool_row<projects::ProjectRoleArgs, &projects::grant_role>("grant_project_role", kWrite,
        "Grant a project-scoped role to a user (by login) or a group (by name). Pass exactly one "
        "of `user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers return "
        "404."),
    tool_row<projects::ProjectRoleArgs, &projects::revoke_role>("revoke_project_role", kWrite,
        "Revoke a project-scoped role from a user (by login) or a group (by name). Pass exactly "
        "one of `user` or `group`. Requires a YouTrack 2026.1 or newer server; older servers "
        "return 404."),
    tool_row<server::ServerVersionArgs, &server::get_server_version>("get_server_version", kRead,
        "Get the connected YouTrack server's own version and build number. Reports the server, not "
        "the `orvane` client. The project team and role tools require a YouTrack 2026.1 or newer "
        "server, so check here first."),
    tool_row<articles::ListArticlesArgs, &articles::list_articles>("list_articles", kRead,
        "List knowledge base articles, optionally filtered by project short name and/or a search "
        "query."),
    tool_row<articles::ArticleIdArgs, &articles::get_article>("get_article", kRead,
        "Get a single knowledge base article by ID, including its content."),
    tool_row<articles::CreateArticleArgs, &articles::create_article>("create_article", kWrite,
        "Create a new knowledge base article. Requires the project short name and a summary; "
        "content and a parent article ID are optional."),
    tool_row<articles::UpdateArticleArgs, &articles::update_article>("update_article", kWrite,
        "Update an existing article's summary and/or content."),
    tool_row<articles::DeleteArticleArgs, &articles::delete_article>("delete_article", kWrite,
        "Delete a knowledge base article by ID."),
    tool_row<agile::NoArgs, &agile::list_boards>("list_boards", kRead,
        "List agile boards (id and name)."),
    tool_row<agile::GetBoardArgs, &agile::get_board>("get_board", kRead,
        "Read the full settings of one agile board by name: owner, projects, column settings and "
        "WIP limits, swimlanes, sprint settings and sprints, estimation fields, colour coding, "
        "backlog, and visibility."),
    tool_row<agile::CreateBoardArgs, &agile::create_board>("create_board", kWrite,
        "Create an agile board. `projects` is the list of project short names the board draws from "
        "and must not be empty; `owner` defaults to the authenticated account; `template` "
        "(`kanban` or `scrum`) pre-populates columns and sprints, and omitting it creates a board "
        "with no columns."),
    tool_row<agile::UpdateBoardArgs, &agile::update_board>("update_board", kWrite,
        "Change the settings of an agile board. Only the settings named in the arguments are "
        "written, so anything omitted is left as it is on the server. A name that matches several "
        "projects, groups, fields, or columns is an error listing the candidates rather than a "
        "guess."),
    tool_row<agile::DeleteBoardArgs, &agile::delete_board>("delete_board", kWrite,
        "Delete an agile board by name, then re-read the board list to confirm the delete took "
        "effect. The board's sprints go with it; the issues do not."),
    tool_row<agile::ListSprintsArgs, &agile::list_sprints>("list_sprints", kRead,
        "List the sprints on an agile board by board name."),
    tool_row<agile::SetSprintArgs, &agile::set_issue_sprint>("set_issue_sprint", kWrite,
        "Assign an issue to a sprint on an agile board (both identified by name)."),
    tool_row<users::NoArgs, &users::get_current_user>("get_current_user", kRead,
        "Get the current authenticated user."),
    tool_row<users::ListUsersArgs, &users::list_users>("list_users", kRead,
        "List users, optionally filtered by a query string matching login, full name, or email."),
    tool_row<users::GetUserArgs, &users::get_user>("get_user", kRead,
        "Get a single user by login."),
};

}  // namespace

// The span views the static table, so it and pointers to its rows stay valid for the life of the
// process. Prepared calls rely on this: `prepare_call` captures the row by reference and may run
// long after the lookup.
std::span<const Tool> all() { return kTools; }

// Scans the rows in table order and returns the first match. `get_issue` is compared with
// `search_issues`, then matches the second row, whose address is returned. Wire names have to be
// unique, because a later row with the same name could not be reached from here. Callers must
// check for null, which is the answer to an unknown or an empty name.
const Tool* find(std::string_view name) {
  // By reference, so that the address returned is that of the row in the table and not of a copy
  // that ends with the loop.
  for (const Tool& tool : kTools) {
    // Compares length and bytes, so case counts and a prefix is not enough: neither `Get_Issue`
    // nor `get_iss` finds `get_issue`.
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

}  // namespace catalog
}  // namespace orvane::mcp
