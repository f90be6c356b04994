/*
 * Supplies what the team's write commands have in common: their option grammar, the check that
 * picks one member, and the JSON bodies shown by dry runs. The grammar is layered, with the
 * project argument and the member options first and the role and JSON options on top, and
 * templates bind the shared options to either argument record.
 */
#include "cli/commands/project/team/shared.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "cli/commands/shared_args.h"

namespace orvane::commands::project::team {

using grammar::Arg;

namespace {

constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

// --user and --group: exactly one of them, enforced by the rules on --user.
template <class T>
grammar::Command with_member(grammar::Command cmd) {
  // The two rules cover both bad cases: --user given with --group is a conflict, and --user
  // missing without --group is a missing option.
  return std::move(cmd)
      .arg(Arg("user")
               .long_name("user")
               .value_name("USER")
               .help("Login of the user to act on")
               .conflicts_with("group")
               .required_unless("group")
               .into(&T::user))
      .arg(Arg("group").long_name("group").value_name("GROUP").help("Name of the group to act on").into(&T::group));
}

// T needs short_name, user and group members, which both argument records have; --role exists in
// only one of them and is added separately.
template <class T>
grammar::Command team_command(std::string name, std::string about) {
  return with_member<T>(
      grammar::Command(std::move(name)).about(std::move(about)).arg(short_name_positional().into(&T::short_name)));
}

}  // namespace

grammar::Command member_command(std::string name, std::string about) {
  using M = cli::ProjectTeamMemberArgs;
  return team_command<M>(std::move(name), std::move(about)).arg(json_flag(kConfirmationJson).into(&M::json));
}

grammar::Command role_command(std::string name, std::string about) {
  using R = cli::ProjectTeamRoleArgs;
  return team_command<R>(std::move(name), std::move(about))
      .arg(Arg("role")
               .long_name("role")
               .value_name("ROLE")
               .required()
               .help("Role name, as shown by `project team list` (e.g. \"Contributor\")")
               .into(&R::role))
      .arg(json_flag(kConfirmationJson).into(&R::json));
}

Result<api::TeamMember> member(const std::optional<std::string>& user, const std::optional<std::string>& group) {
  // Equal flags mean that both or neither were given, so one comparison rejects both cases. Past
  // it exactly one holds a value, which makes the dereferences below valid. An empty string counts
  // as given.
  if (user.has_value() == group.has_value()) return fail("pass exactly one of --user or --group");
  return user ? api::TeamMember::user(*user) : api::TeamMember::group(*group);
}

json::Json membership_payload(const api::TeamMember& member) {
  json::Json out = json::Json::object();
  // The else branch relies on a member being either a Group or a User, since std::get throws on a
  // mismatch.
  if (const auto* group = std::get_if<api::TeamMember::Group>(&member.value)) {
    out["groups"] = json::Json::array({json::Json{{"name", group->name}}});
  } else {
    out["ownUsers"] = json::Json::array({json::Json{{"login", std::get<api::TeamMember::User>(member.value).login}}});
  }
  return out;
}

json::Json role_payload(const api::TeamMember& member, std::string_view role, std::string_view short_name) {
  // For user ann, role Contributor and project DEMO, the holder becomes {"login": "ann"} and the
  // scope's project {"shortName": "DEMO"}.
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
