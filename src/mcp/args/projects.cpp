/*
 * Describes the project tools' argument records to the shared argument machinery and renders each
 * one as a log line. Each arg_table overload is picked by its record::Of tag and pairs published
 * names with member pointers and client-facing texts. The log_summary overloads build their text
 * with Summary, and the macro calls at the end, outside the namespace, register each record once
 * its table has been defined.
 */
#include "mcp/args/projects.h"

#include "mcp/args/arg_table.h"
#include "mcp/args/summary.h"

namespace orvane::mcp::tools::projects {

using args_detail::describe;
using util::Summary;

namespace {

using args_detail::arg;
using args_detail::DryRun;
using args_detail::table;

constexpr std::string_view kShortNameText = "Project short name (e.g. `PROJ`).";
// The exclusion is only told to the client here. Both members are optional in the records, so the
// table accepts neither or both and the tool has to decide.
constexpr std::string_view kUserText =
    "Login of the user to act on. Mutually exclusive with `group`.";
constexpr std::string_view kGroupText =
    "Name of the user group to act on. Mutually exclusive with `user`.";

}  // namespace

constexpr auto arg_table(record::Of<NoArgs>) {
  return table<NoArgs>("NoArgs", "", DryRun::hidden);
}

// Three reading tools use this one table, so its text must not speak of a single tool.
constexpr auto arg_table(record::Of<ProjectRefArgs>) {
  using A = ProjectRefArgs;
  return table<A>("ProjectRefArgs", "", DryRun::hidden,
                  arg("short_name", &A::short_name, kShortNameText));
}

constexpr auto arg_table(record::Of<ProjectTeamArgs>) {
  using A = ProjectTeamArgs;
  return table<A>(
      "ProjectTeamArgs", "", DryRun::hidden, arg("short_name", &A::short_name, kShortNameText),
      arg("all", &A::all,
          "Also return the non-member holders of a project-scoped role (\"Other\n"
          "People with Access\"), matching the CLI's `--all`."));
}

// Both tools on this record change data, so dry_run is published here, unlike in the tables of the
// reading tools above.
constexpr auto arg_table(record::Of<TeamMemberArgs>) {
  using A = TeamMemberArgs;
  return table<A>("TeamMemberArgs",
                  "A membership write: the project plus exactly one of `user` / `group`.",
                  DryRun::published_without_description,
                  arg("short_name", &A::short_name, kShortNameText),
                  arg("user", &A::user, kUserText), arg("group", &A::group, kGroupText));
}

// Only short_name and role are plain strings and therefore required; user and group may be left
// out.
constexpr auto arg_table(record::Of<ProjectRoleArgs>) {
  using A = ProjectRoleArgs;
  return table<A>("ProjectRoleArgs", "A role write: a membership target plus the role name.",
                  DryRun::published_without_description,
                  arg("short_name", &A::short_name, kShortNameText),
                  arg("role", &A::role, "Role name as the instance defines it (e.g. `Developer`)."),
                  arg("user", &A::user, kUserText), arg("group", &A::group, kGroupText));
}

std::string log_summary(const NoArgs&) { return {}; }

std::string log_summary(const ProjectRefArgs& args) {
  return Summary().add("short_name", args.short_name).finish();
}

// An absent `all` is written as false, giving for example "short_name=PROJ all=false". With opt
// the piece would be missing instead.
std::string log_summary(const ProjectTeamArgs& args) {
  return Summary().add("short_name", args.short_name).flag("all", args.all.value_or(false)).finish();
}

// Absent targets leave no piece, so a call for a group reads "short_name=PROJ group=devs". dry_run
// is left out of every summary in this file.
std::string log_summary(const TeamMemberArgs& args) {
  return Summary()
      .add("short_name", args.short_name)
      .opt("user", args.user)
      .opt("group", args.group)
      .finish();
}

std::string log_summary(const ProjectRoleArgs& args) {
  return Summary()
      .add("short_name", args.short_name)
      .add("role", args.role)
      .opt("user", args.user)
      .opt("group", args.group)
      .finish();
}

}  // namespace orvane::mcp::tools::projects

namespace projects_ns = orvane::mcp::tools::projects;
// Names a record from the global namespace, hence the alias above. A new record needs a line here
// as well as an arg_table and a log_summary.
ORVANE_TOOL_ARGS(projects_ns::NoArgs);
ORVANE_TOOL_ARGS(projects_ns::ProjectRefArgs);
ORVANE_TOOL_ARGS(projects_ns::ProjectTeamArgs);
ORVANE_TOOL_ARGS(projects_ns::TeamMemberArgs);
ORVANE_TOOL_ARGS(projects_ns::ProjectRoleArgs);
