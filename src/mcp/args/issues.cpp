/*
 * Declares how the arguments of the issue tools are decoded and described to clients, and what of
 * them reaches the log. Each record has an `arg_table`, which `decode_args` and `generated_schema`
 * read, and a `log_summary`, which `digest_args` calls once decoding has succeeded. The two are
 * independent: a member added to a table appears in the schema but not in the summary until it is
 * added there too. Rules between members, such as exactly one of two being given, are found only
 * in the description texts, since a table describes members one by one.
 */
#include "mcp/args/issues.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::issues {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::kIssueIdText;
using args_detail::table;

// Shared by the records for reading and for deleting an attachment, so that both schemas explain
// the ID in the same words.
constexpr std::string_view kAttachmentIdText =
    "The attachment's `id`, as returned by `list_issue_attachments`.";

}  // namespace

constexpr auto arg_table(record::Of<IssueIdArgs>) {
  using A = IssueIdArgs;
  return table<A>("IssueIdArgs", "", DryRun::hidden, arg("issue_id", &A::issue_id, kIssueIdText));
}

constexpr auto arg_table(record::Of<GetIssueArgs>) {
  using A = GetIssueArgs;
  // The same single member as IssueIdArgs under a title of its own; `record_name` returns that
  // title, so the two records can be told apart.
  return table<A>("GetIssueArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText));
}

constexpr auto arg_table(record::Of<SearchIssuesArgs>) {
  using A = SearchIssuesArgs;
  // `top` and `skip` together select a page: a `skip` of 100 with a `top` of 50 asks for issues
  // 101 to 150.
  return table<A>(
      "SearchIssuesArgs", "", DryRun::hidden,
      arg("query", &A::query,
          "YouTrack search query, e.g. `project: PROJ State: Open #Unresolved`.\n"
          "Defaults to all visible issues when empty."),
      arg("top", &A::top, "Maximum number of issues to return."),
      arg("skip", &A::skip, "Number of issues to skip (for paging)."));
}

constexpr auto arg_table(record::Of<CreateIssueArgs>) {
  using A = CreateIssueArgs;
  // The names given here are the JSON names. Renaming a field in C++ leaves the tool's interface
  // alone, while changing one of these strings changes what clients must send.
  return table<A>(
      "CreateIssueArgs", "", DryRun::published,
      arg("project_short_name", &A::project_short_name,
          "Project short name the issue belongs to (e.g. `PROJ`)."),
      arg("summary", &A::summary, "Issue summary (title)."),
      arg("description", &A::description, "Issue description (Markdown)."),
      arg("issue_type", &A::issue_type, "Optional issue Type (e.g. `Bug`, `Task`)."),
      arg("assignee", &A::assignee, "Optional assignee login."));
}

constexpr auto arg_table(record::Of<UpdateIssueArgs>) {
  using A = UpdateIssueArgs;
  return table<A>("UpdateIssueArgs", "", DryRun::published,
                  arg("issue_id", &A::issue_id, kIssueIdText),
                  arg("summary", &A::summary, "New summary (title)."),
                  arg("description", &A::description, "New description (Markdown)."));
}

constexpr auto arg_table(record::Of<DeleteIssueArgs>) {
  using A = DeleteIssueArgs;
  // Uses its own text instead of `kIssueIdText` because this call also takes draft IDs and the
  // client has to be told that deletion is final.
  return table<A>(
      "DeleteIssueArgs", "", DryRun::published,
      arg("issue_id", &A::issue_id,
          "Issue ID to delete: a readable ID (e.g. `PROJ-123`), a database ID, or a\n"
          "draft ID (e.g. `3-22`). Deletion is IRREVERSIBLE."));
}

constexpr auto arg_table(record::Of<ApplyCommandArgs>) {
  using A = ApplyCommandArgs;
  return table<A>(
      "ApplyCommandArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("command", &A::command,
          "The YouTrack command to apply, e.g. `State Fixed`, `Assignee me`,\n"
          "`Priority Critical tag regression`, `Estimation 2h`. This is the way to\n"
          "change state, assignee, priority, type, estimation, tags, and links."));
}

constexpr auto arg_table(record::Of<ClearIssueFieldArgs>) {
  using A = ClearIssueFieldArgs;
  // The field is named by free text and not checked against a list here; the description sends the
  // client to `list_issue_custom_fields` for the exact spelling.
  return table<A>(
      "ClearIssueFieldArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("field_name", &A::field_name,
          "Name of the single-value custom field to clear, exactly as\n"
          "`list_issue_custom_fields` reports it (e.g. `AI Agent`, `Due Date`)."));
}

constexpr auto arg_table(record::Of<SetScheduleArgs>) {
  using A = SetScheduleArgs;
  // The dates go in as texts and the estimation as minutes, so `2h` would be sent as 120. The
  // `_field` members choose which custom fields receive the dates. An `arg` entry has no slot for
  // a default value, so the defaults quoted in the texts must be kept in step with the ones
  // applied.
  return table<A>(
      "SetScheduleArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("start_date", &A::start_date,
          "Start date as `yyyy-MM-dd`, written to the start-date field."),
      arg("due_date", &A::due_date, "Due date as `yyyy-MM-dd`, written to the due-date field."),
      arg("estimation_minutes", &A::estimation_minutes,
          "Estimation in minutes, written to the `Estimation` period field."),
      arg("start_date_field", &A::start_date_field,
          "Date custom field for the start date (default `Start date`)."),
      arg("due_date_field", &A::due_date_field,
          "Date custom field for the due date (default `Due date`)."));
}

constexpr auto arg_table(record::Of<ActivitiesArgs>) {
  using A = ActivitiesArgs;
  return table<A>("ActivitiesArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText),
                  arg("limit", &A::limit, "Maximum number of activity entries to return."));
}

constexpr auto arg_table(record::Of<TimelineArgs>) {
  using A = TimelineArgs;
  // `query` and `issue_ids` are two ways to choose the same set, and the table cannot enforce that
  // just one is given. The remaining members adapt the chart to a project's own field and link
  // names. `minutes_per_day` turns an estimation into days: 960 minutes at the default of 480 make
  // 2 days.
  return table<A>(
      "TimelineArgs", "", DryRun::hidden,
      arg("query", &A::query,
          "YouTrack search query selecting the issues to chart, e.g.\n"
          "`project: PROJ #Unresolved`. Provide exactly one of `query` or\n"
          "`issue_ids`."),
      arg("issue_ids", &A::issue_ids,
          "Explicit set of issue IDs to chart, in the order they should appear.\n"
          "Provide exactly one of `query` or `issue_ids`."),
      arg("start_date_field", &A::start_date_field,
          "Date custom field holding each bar's start (default `Start date`)."),
      arg("estimation_field", &A::estimation_field,
          "Period custom field holding each bar's duration (default `Estimation`)."),
      arg("due_date_field", &A::due_date_field,
          "Date custom field holding a stored end date, preferred over a computed\n"
          "one (default `Due date`)."),
      arg("assignee_field", &A::assignee_field,
          "People custom field used as each bar's owner (default `Assignee`)."),
      arg("dependency_link", &A::dependency_link,
          "Dependency link verb; the issues a bar depends on (default `depends on`)."),
      arg("aggregation_link", &A::aggregation_link,
          "Aggregation link verb; the parent/child rollup (default `parent for`)."),
      arg("minutes_per_day", &A::minutes_per_day,
          "Working minutes per day, used to turn an estimation into calendar days\n"
          "when no stored end date exists (default `480`, i.e. 8h)."));
}

constexpr auto arg_table(record::Of<LinkArgs>) {
  using A = LinkArgs;
  // Direction matters: the link runs from `issue_id` to `target_issue_id`, so swapping the two IDs
  // turns a `depends on` link around.
  return table<A>(
      "LinkArgs", "", DryRun::published,
      arg("issue_id", &A::issue_id,
          "Source issue ID, either the readable ID (e.g. `PROJ-123`) or the\n"
          "database ID."),
      arg("link_type", &A::link_type,
          "Link type, identified by its inward/outward command verb (e.g.\n"
          "`depends on`, `parent for`, `relates to`) or the link-type display name.\n"
          "Use `list_link_types` to discover the available verbs."),
      arg("target_issue_id", &A::target_issue_id, "Target issue ID the link points to."));
}

constexpr auto arg_table(record::Of<AttachmentIdArgs>) {
  using A = AttachmentIdArgs;
  return table<A>("AttachmentIdArgs", "", DryRun::hidden,
                  arg("issue_id", &A::issue_id, kIssueIdText),
                  arg("attachment_id", &A::attachment_id, kAttachmentIdText));
}

constexpr auto arg_table(record::Of<DeleteAttachmentArgs>) {
  using A = DeleteAttachmentArgs;
  // The members match AttachmentIdArgs; the published `dry_run` is what sets this table apart, and
  // that choice is fixed per record type. The second text is the record's own description, which
  // `generated_schema` carries and `input_schema` leaves out.
  return table<A>(
      "DeleteAttachmentArgs",
      "Deletion takes its own arg type rather than reusing [`AttachmentIdArgs`] so\n"
      "it can advertise `dry_run` in its schema while `get_issue_attachment`\n"
      "(read-only) does not.",
      DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("attachment_id", &A::attachment_id, kAttachmentIdText));
}

constexpr auto arg_table(record::Of<AddAttachmentArgs>) {
  using A = AddAttachmentArgs;
  // There are two routes for the bytes: `file_path` brings its own file name, while `content` has
  // none and therefore needs `filename`. The table cannot express that dependency, so the texts
  // spell it out on all three members.
  return table<A>(
      "AddAttachmentArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("file_path", &A::file_path,
          "Path to a local file to upload (primary input). Mutually exclusive with\n"
          "`content`; provide exactly one. The file's name (and thus extension, from\n"
          "which YouTrack infers the MIME type) is taken from this path."),
      arg("content", &A::content,
          "Base64-encoded file bytes to upload. Mutually exclusive with `file_path`;\n"
          "provide exactly one. Requires `filename`."),
      arg("filename", &A::filename,
          "File name to store the attachment under when uploading via `content`. Its\n"
          "extension drives the MIME type YouTrack infers. Required with `content`;\n"
          "ignored for `file_path` (the path's own file name is used)."));
}

constexpr auto arg_table(record::Of<NoArgs>) {
  // The agile tools have a NoArgs too. The two are separate types in separate namespaces, each
  // with its own table and instantiation, although `record_name` gives the same text for both.
  return table<NoArgs>("NoArgs", "", DryRun::hidden);
}

std::string log_summary(const IssueIdArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

std::string log_summary(const GetIssueArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

std::string log_summary(const SearchIssuesArgs& args) {
  return Summary().opt("query", args.query).opt("top", args.top).opt("skip", args.skip).finish();
}

std::string log_summary(const CreateIssueArgs& args) {
  // The issue's title is not part of the summary, and the description shows up only as a flag, so
  // neither text is copied into it.
  return Summary()
      .add("project", args.project_short_name)
      .opt("issue_type", args.issue_type)
      .opt("assignee", args.assignee)
      .flag("has_description", args.description.has_value())
      .finish();
}

std::string log_summary(const UpdateIssueArgs& args) {
  // Both flags test presence, so a description sent as an empty string still counts as sent.
  return Summary()
      .add("issue_id", args.issue_id)
      .flag("has_summary", args.summary.has_value())
      .flag("has_description", args.description.has_value())
      .finish();
}

std::string log_summary(const DeleteIssueArgs& args) {
  return Summary().add("issue_id", args.issue_id).finish();
}

std::string log_summary(const ApplyCommandArgs& args) {
  // The command is given in full, since its text is the only thing that says what the call
  // changes.
  return Summary().add("issue_id", args.issue_id).add("command", args.command).finish();
}

std::string log_summary(const ClearIssueFieldArgs& args) {
  return Summary().add("issue_id", args.issue_id).add("field_name", args.field_name).finish();
}

std::string log_summary(const SetScheduleArgs& args) {
  // Reports the values that were sent but not the `_field` members, so the summary does not tell
  // which custom fields receive the dates.
  return Summary()
      .add("issue_id", args.issue_id)
      .opt("start_date", args.start_date)
      .opt("due_date", args.due_date)
      .opt("estimation_minutes", args.estimation_minutes)
      .finish();
}

std::string log_summary(const ActivitiesArgs& args) {
  return Summary().add("issue_id", args.issue_id).opt("limit", args.limit).finish();
}

std::string log_summary(const TimelineArgs& args) {
  // The explicit IDs go through `count_of` instead of being listed, which keeps the entry short
  // for a large set. The field and link names are left out.
  return Summary()
      .opt("query", args.query)
      .opt("issue_ids", util::count_of(args.issue_ids))
      .finish();
}

std::string log_summary(const LinkArgs& args) {
  // Keeps both ends of the link under separate keys, so its direction can be read from the
  // summary.
  return Summary()
      .add("issue_id", args.issue_id)
      .add("link_type", args.link_type)
      .add("target_issue_id", args.target_issue_id)
      .finish();
}

namespace {

// A template because the two attachment records are unrelated types that merely have the same two
// members. It has to be declared before the overloads below, which call it by its plain name.
template <class A>
std::string attachment_summary(const A& args) {
  return Summary().add("issue_id", args.issue_id).add("attachment_id", args.attachment_id).finish();
}

}  // namespace

std::string log_summary(const AttachmentIdArgs& args) { return attachment_summary(args); }

std::string log_summary(const DeleteAttachmentArgs& args) { return attachment_summary(args); }

std::string log_summary(const AddAttachmentArgs& args) {
  // The file's bytes and its path stay out of the summary; the two flags only tell which route was
  // used. An upload by path gives `from_path` true and `from_content` false. Both true or both
  // false marks a call that did not provide exactly one source.
  return Summary()
      .add("issue_id", args.issue_id)
      .opt("filename", args.filename)
      .flag("from_path", args.file_path.has_value())
      .flag("from_content", args.content.has_value())
      .finish();
}

// Returns the empty string, so the digest of such a call carries nothing but its `dry_run` value.
std::string log_summary(const NoArgs&) { return {}; }

}  // namespace orvane::mcp::tools::issues

namespace issues_ns = orvane::mcp::tools::issues;
// One line per record, after the namespace has closed. The macro leaves off the final semicolon,
// so each use supplies it.
ORVANE_TOOL_ARGS(issues_ns::IssueIdArgs);
ORVANE_TOOL_ARGS(issues_ns::GetIssueArgs);
ORVANE_TOOL_ARGS(issues_ns::SearchIssuesArgs);
ORVANE_TOOL_ARGS(issues_ns::CreateIssueArgs);
ORVANE_TOOL_ARGS(issues_ns::UpdateIssueArgs);
ORVANE_TOOL_ARGS(issues_ns::DeleteIssueArgs);
ORVANE_TOOL_ARGS(issues_ns::ApplyCommandArgs);
ORVANE_TOOL_ARGS(issues_ns::ClearIssueFieldArgs);
ORVANE_TOOL_ARGS(issues_ns::SetScheduleArgs);
ORVANE_TOOL_ARGS(issues_ns::ActivitiesArgs);
ORVANE_TOOL_ARGS(issues_ns::TimelineArgs);
ORVANE_TOOL_ARGS(issues_ns::LinkArgs);
ORVANE_TOOL_ARGS(issues_ns::AttachmentIdArgs);
ORVANE_TOOL_ARGS(issues_ns::DeleteAttachmentArgs);
ORVANE_TOOL_ARGS(issues_ns::AddAttachmentArgs);
// The qualified name picks the NoArgs of the issue tools; the agile one is instantiated with its
// own records.
ORVANE_TOOL_ARGS(issues_ns::NoArgs);
