#include "cli/commands/project/team/team.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "cli/commands/common.h"
#include "cli/table.h"

namespace orvane::commands::project::team {

using grammar::Arg;

namespace {

constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

Arg short_name_positional() { return Arg("short_name").value_name("SHORT_NAME").required(); }
Arg json_flag(std::string_view help) { return Arg("json").long_name("json").flag().help(std::string(help)); }

// --user and --group: exactly one of them, enforced by the rules on --user.
grammar::Command with_member(grammar::Command cmd) {
  return std::move(cmd)
      .arg(Arg("user")
               .long_name("user")
               .value_name("USER")
               .help("Login of the user to act on")
               .conflicts_with("group")
               .required_unless("group"))
      .arg(Arg("group").long_name("group").value_name("GROUP").help("Name of the group to act on"));
}

grammar::Command member_command(std::string name, std::string about) {
  return with_member(grammar::Command(std::move(name)).about(std::move(about)).arg(short_name_positional()))
      .arg(json_flag(kConfirmationJson));
}

grammar::Command role_command(std::string name, std::string about) {
  return with_member(grammar::Command(std::move(name)).about(std::move(about)).arg(short_name_positional()))
      .arg(Arg("role")
               .long_name("role")
               .value_name("ROLE")
               .required()
               .help("Role name, as shown by `project team list` (e.g. \"Contributor\")"))
      .arg(json_flag(kConfirmationJson));
}

Result<cli::ProjectTeamMemberArgs> member_args(const grammar::Matches& m) {
  cli::ProjectTeamMemberArgs args;
  ORVANE_TRY_ASSIGN(args.short_name, m.get_required("short_name"));
  ORVANE_TRY_ASSIGN(args.user, m.get_one("user"));
  ORVANE_TRY_ASSIGN(args.group, m.get_one("group"));
  ORVANE_TRY_ASSIGN(args.json, m.get_flag("json"));
  return args;
}

Result<cli::ProjectTeamRoleArgs> role_args(const grammar::Matches& m) {
  cli::ProjectTeamRoleArgs args;
  ORVANE_TRY_ASSIGN(args.short_name, m.get_required("short_name"));
  ORVANE_TRY_ASSIGN(args.user, m.get_one("user"));
  ORVANE_TRY_ASSIGN(args.group, m.get_one("group"));
  ORVANE_TRY_ASSIGN(args.role, m.get_required("role"));
  ORVANE_TRY_ASSIGN(args.json, m.get_flag("json"));
  return args;
}

}  // namespace

grammar::Command command() {
  grammar::Command cmd("team");
  cmd.about("Read who has access to a project and manage its team and roles");
  cmd.subcommand(grammar::Command("list")
                     .about("List the project team (member users and groups) with their roles")
                     .arg(short_name_positional())
                     .arg(Arg("all").long_name("all").flag().help(
                         "Also list non-member holders of project-scoped roles (Other People with Access)"))
                     .arg(json_flag("Emit JSON instead of a table")));
  cmd.subcommand(member_command("add", "Add a user or a group to the project team"));
  cmd.subcommand(member_command("remove", "Remove a user or a group from the project team"));
  cmd.subcommand(role_command("grant", "Grant a project-scoped role to a user or a group"));
  cmd.subcommand(role_command("revoke", "Revoke a project-scoped role from a user or a group"));
  cmd.subcommand_required().help_when_empty();
  return cmd;
}

Result<cli::ProjectTeamCommands> from_matches(const grammar::Matches& matches) {
  const grammar::Matches* sub = matches.subcommand();
  if (sub == nullptr) return fail(grammar::missing_subcommand_error());
  const std::string& which = matches.subcommand_name();
  if (which == "list") {
    cli::ProjectTeamListArgs args;
    ORVANE_TRY_ASSIGN(args.short_name, sub->get_required("short_name"));
    ORVANE_TRY_ASSIGN(args.all, sub->get_flag("all"));
    ORVANE_TRY_ASSIGN(args.json, sub->get_flag("json"));
    return args;
  }
  if (which == "add") {
    ORVANE_TRY_ASSIGN(auto args, member_args(*sub));
    return cli::ProjectTeamAdd{std::move(args)};
  }
  if (which == "remove") {
    ORVANE_TRY_ASSIGN(auto args, member_args(*sub));
    return cli::ProjectTeamRemove{std::move(args)};
  }
  if (which == "grant") {
    ORVANE_TRY_ASSIGN(auto args, role_args(*sub));
    return cli::ProjectTeamGrant{std::move(args)};
  }
  if (which == "revoke") {
    ORVANE_TRY_ASSIGN(auto args, role_args(*sub));
    return cli::ProjectTeamRevoke{std::move(args)};
  }
  return fail(grammar::missing_subcommand_error());
}

Status run(const cli::ProjectTeamCommands& command, const config::Config& config, cli::Context& ctx) {
  return std::visit(
      [&](const auto& c) -> Status {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cli::ProjectTeamListArgs>) {
          return list(c, config, ctx);
        } else if constexpr (std::is_same_v<C, cli::ProjectTeamAdd>) {
          return add(c.args, config, ctx);
        } else if constexpr (std::is_same_v<C, cli::ProjectTeamRemove>) {
          return remove(c.args, config, ctx);
        } else if constexpr (std::is_same_v<C, cli::ProjectTeamGrant>) {
          return grant(c.args, config, ctx);
        } else {
          return revoke(c.args, config, ctx);
        }
      },
      command);
}

Result<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group) {
  if (user.has_value() == group.has_value()) return fail("pass exactly one of --user or --group");
  return user ? api::TeamMember::user(*user) : api::TeamMember::group(*group);
}

void print_rows(const std::vector<project_access::AccessRow>& rows, cli::Context& ctx) {
  table::Table table({"TYPE", "NAME", "LOGIN", "ROLES"});
  for (const auto& row : rows) {
    std::string roles;
    for (const auto& role : row.roles) roles += (roles.empty() ? "" : ", ") + role;
    table.add_row({row.kind, row.name, row.login, roles});
  }
  print_table(ctx, table);
}

json::Json membership_payload(const api::TeamMember& member) {
  json::Json out = json::Json::object();
  if (const auto* group = std::get_if<api::TeamMember::Group>(&member.value)) {
    out["groups"] = json::Json::array({json::Json{{"name", group->name}}});
  } else {
    out["ownUsers"] = json::Json::array({json::Json{{"login", std::get<api::TeamMember::User>(member.value).login}}});
  }
  return out;
}

json::Json role_payload(const api::TeamMember& member, std::string_view role, std::string_view short_name) {
  json::Json holder = json::Json::object();
  if (const auto* group = std::get_if<api::TeamMember::Group>(&member.value)) {
    holder["name"] = group->name;
  } else {
    holder["login"] = std::get<api::TeamMember::User>(member.value).login;
  }
  json::Json scope = json::Json::object();
  scope["$type"] = "ProjectScope";
  scope["project"] = json::Json{{"shortName", std::string(short_name)}};
  json::Json out = json::Json::object();
  out["role"] = json::Json{{"name", std::string(role)}};
  out["holder"] = std::move(holder);
  out["scope"] = std::move(scope);
  return out;
}

}  // namespace orvane::commands::project::team
