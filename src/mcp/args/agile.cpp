/*
 * Turns the JSON arguments of the agile board and sprint tools into typed records and gives each
 * decoded record a short log summary. A record's `arg_table` drives both `decode_args` and the
 * generated schema, and a member's C++ type decides whether it is required. `arg_table` and
 * `describe` are found by argument-dependent lookup on the record type, so they have to sit in the
 * record's namespace and outside the unnamed one. `digest_args` decodes first, then calls the
 * matching `log_summary` and reads `dry_run`. The tables have deduced return types, so they must
 * come before the ORVANE_TOOL_ARGS lines that use them.
 */
#include "mcp/args/agile.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::agile {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::kIssueIdText;
using args_detail::table;

}  // namespace

constexpr auto arg_table(record::Of<NoArgs>) {
  // With no `arg` entries the decoding schema holds just the `dry_run` that `record_schema` adds,
  // and `hidden` keeps that one out of the generated schema, which then lists no members.
  return table<NoArgs>("NoArgs", "", DryRun::hidden);
}

constexpr auto arg_table(record::Of<GetBoardArgs>) {
  using A = GetBoardArgs;
  // `hidden` affects the schema alone. A call that sends `"dry_run": true` still has it decoded,
  // and `digest_args` reports it as true.
  return table<A>("GetBoardArgs", "", DryRun::hidden,
                  arg("board_name", &A::board_name,
                      "Name of the agile board whose settings to read."));
}

constexpr auto arg_table(record::Of<ListSprintsArgs>) {
  using A = ListSprintsArgs;
  return table<A>("ListSprintsArgs", "", DryRun::hidden,
                  arg("board_name", &A::board_name,
                      "Name of the agile board whose sprints to list."));
}

constexpr auto arg_table(record::Of<SetSprintArgs>) {
  using A = SetSprintArgs;
  // All three members are plain strings, so `flags_of` marks them required: a call without
  // `sprint_name` fails in `decode_args` before any summary is built.
  return table<A>(
      "SetSprintArgs", "", DryRun::published, arg("issue_id", &A::issue_id, kIssueIdText),
      arg("board_name", &A::board_name, "Name of the agile board the sprint belongs to."),
      arg("sprint_name", &A::sprint_name, "Name of the sprint to assign the issue to."));
}

constexpr auto arg_table(record::Of<CreateBoardArgs>) {
  using A = CreateBoardArgs;
  // The JSON member is `template`, a C++ keyword, so the field needs another name; decoding and
  // schema both use the string given here. `projects` is a plain vector and therefore required:
  // leaving it out is an error, while `[]` decodes.
  return table<A>(
      "CreateBoardArgs", "", DryRun::published, arg("name", &A::name, "Name of the new board."),
      arg("projects", &A::projects,
          "Short names of the projects the board draws from. At least one is\n"
          "required: a board with no project has nothing to show."),
      arg("owner", &A::owner, "Login of the board owner. Defaults to the authenticated account."),
      arg("template", &A::template_name,
          "Board template to pre-populate columns and sprints from: `kanban` or\n"
          "`scrum`. Omit to create a board with no columns."));
}

constexpr auto arg_table(record::Of<DeleteBoardArgs>) {
  using A = DeleteBoardArgs;
  // Published because this call writes: the schema then offers clients `dry_run` with the shared
  // preview text.
  return table<A>("DeleteBoardArgs", "", DryRun::published,
                  arg("board_name", &A::board_name, "Name of the board to delete."));
}

constexpr auto arg_table(record::Of<UpdateBoardArgs>) {
  using A = UpdateBoardArgs;
  // `board_name` selects the board and `name` is what it will be called; the first is the one
  // required member. A table cannot tie two members together, so mutual exclusion is stated in the
  // texts alone and both members of such a pair can decode with values.
  return table<A>(
      "UpdateBoardArgs",
      "Only the settings named here are sent, so anything omitted is left as it is\n"
      "on the server.",
      DryRun::published, arg("board_name", &A::board_name, "Name of the board to change."),
      arg("name", &A::name, "New board name."),
      arg("owner", &A::owner, "Login of the new board owner."),
      arg("projects", &A::projects,
          "Short names of the projects the board draws from. Replaces the board's\n"
          "project set rather than adding to it."),
      arg("column_field", &A::column_field,
          "Name of the custom field whose values become the board's columns."),
      arg("wip", &A::wip,
          "Work-in-progress limits as `<COLUMN>=<MIN>:<MAX>`. Either bound may be\n"
          "empty (`Doing=:5`); omitting both (`Doing=:`) clears the limit."),
      arg("swimlane_field", &A::swimlane_field,
          "Name of the custom field the swimlanes group by."),
      arg("no_swimlanes", &A::no_swimlanes,
          "Turn swimlanes off. Mutually exclusive with `swimlane_field`."),
      arg("sprints", &A::sprints, "Whether the board runs sprints."),
      arg("explicit_sprints", &A::explicit_sprints,
          "Whether the board's sprint is populated from an explicit query."),
      arg("estimation_field", &A::estimation_field,
          "Name of the custom field cards are estimated in."),
      arg("color_coding_field", &A::color_coding_field,
          "Name of the custom field whose per-value colours the cards take.\n"
          "Mutually exclusive with `color_coding_project`."),
      arg("color_coding_project", &A::color_coding_project,
          "Colour cards by their project instead of by a field."),
      arg("backlog", &A::backlog, "Name of the saved search the backlog reads from."),
      arg("visible_for", &A::visible_for, "Name of the group the board is visible to."),
      arg("updateable_by", &A::updateable_by, "Name of the group allowed to change the board."));
}

// There is nothing to report, but the overload must exist because `digest_args` calls
// `log_summary` on whichever record it decoded.
std::string log_summary(const NoArgs&) { return {}; }

std::string log_summary(const GetBoardArgs& args) {
  // The key is `board` rather than the JSON name `board_name`; the summaries here that name a
  // board share it.
  return Summary().add("board", args.board_name).finish();
}

std::string log_summary(const ListSprintsArgs& args) {
  return Summary().add("board", args.board_name).finish();
}

std::string log_summary(const SetSprintArgs& args) {
  return Summary()
      .add("issue_id", args.issue_id)
      .add("board", args.board_name)
      .add("sprint", args.sprint_name)
      .finish();
}

std::string log_summary(const CreateBoardArgs& args) {
  std::string projects;
  for (std::size_t i = 0; i < args.projects.size(); ++i) {
    // The comma goes before each entry but the first: `A` and `B` give `A,B`, a single entry gets
    // no comma, and an empty list leaves the text empty.
    if (i > 0) projects += ',';
    projects += args.projects[i];
  }
  // This record holds the board's name in `name`, which is logged under the shared `board` key.
  return Summary()
      .add("board", args.name)
      .add("projects", projects)
      .opt("owner", args.owner)
      .opt("template", args.template_name)
      .finish();
}

std::string log_summary(const DeleteBoardArgs& args) {
  return Summary().add("board", args.board_name).finish();
}

std::string log_summary(const UpdateBoardArgs& args) {
  // Text and list settings pass only whether they were sent, which keeps their contents out of the
  // summary; optional booleans are passed whole. An empty list counts as sent: `"projects": []`
  // sets its flag to true, an omitted `projects` to false. Nothing derives this chain from the
  // table, so a new member needs its own line here.
  return Summary()
      .add("board", args.board_name)
      .flag("name", args.name.has_value())
      .flag("owner", args.owner.has_value())
      .flag("projects", args.projects.has_value())
      .flag("column_field", args.column_field.has_value())
      .flag("wip", args.wip.has_value())
      .flag("swimlane_field", args.swimlane_field.has_value())
      .opt("no_swimlanes", args.no_swimlanes)
      .opt("sprints", args.sprints)
      .opt("explicit_sprints", args.explicit_sprints)
      .flag("estimation_field", args.estimation_field.has_value())
      .flag("color_coding_field", args.color_coding_field.has_value())
      .opt("color_coding_project", args.color_coding_project)
      .flag("backlog", args.backlog.has_value())
      .flag("visible_for", args.visible_for.has_value())
      .flag("updateable_by", args.updateable_by.has_value())
      .finish();
}

}  // namespace orvane::mcp::tools::agile

namespace agile_ns = orvane::mcp::tools::agile;
// The template bodies are in arg_table.h, which only the record sources include. Other code sees
// declarations, so a record without its line here fails to link. The lines stay at global scope
// because an explicit instantiation must be in a namespace that encloses the template.
ORVANE_TOOL_ARGS(agile_ns::NoArgs);
ORVANE_TOOL_ARGS(agile_ns::GetBoardArgs);
ORVANE_TOOL_ARGS(agile_ns::ListSprintsArgs);
ORVANE_TOOL_ARGS(agile_ns::SetSprintArgs);
ORVANE_TOOL_ARGS(agile_ns::CreateBoardArgs);
ORVANE_TOOL_ARGS(agile_ns::DeleteBoardArgs);
ORVANE_TOOL_ARGS(agile_ns::UpdateBoardArgs);
