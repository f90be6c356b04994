/*
 * Checks how `project` command lines are turned into typed records, and which ones are refused,
 * without touching a server. Both tables go through parse(), which prepends the family name and
 * returns either the record or the parser's exit: the first test compares whole records, the
 * second looks at status, stream and a fragment of the message. The last test runs the command
 * line through CliRunner, because help text is judged by what reaches the output streams.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands/project/project.h"
#include "cli/startup.h"
#include "support/cli_runner.h"

namespace orvane::cli {
namespace {

using ::testing::HasSubstr;

// Holds one outcome at a time: with a command, exit is left at its default; without one, exit has
// the status, text and target stream of the refusal.
struct Parsed {
  std::optional<ProjectCommands> command;
  grammar::ParseExit exit;
};

// Parses without executing. The streams exist to satisfy Context and their contents are dropped,
// since a refusal carries its text in the returned exit. std::get throws if the line lands in
// another command family, which fails the test.
Parsed parse(std::vector<std::string> args) {
  std::ostringstream out, err;
  std::istringstream in;
  Context ctx{.out = out, .err = err, .in = in};
  args.insert(args.begin(), "project");
  auto cli = parse_command_line(args, ctx);
  if (!cli) return {std::nullopt, cli.error()};
  return {std::get<ProjectCommands>(cli->command), {}};
}

TEST(ProjectGrammarTest, CommandLinesBecomeRecords) {
  // `team add` and `team remove` both hold ProjectTeamMemberArgs, so the type alone can't choose
  // the alternative and an index must: 1 for add, 2 for remove. Grant and revoke share
  // ProjectTeamRoleArgs in the same way as 3 and 4. Reordering the variant changes what these
  // indices mean.
  const auto team_add = [](std::optional<std::string> user, std::optional<std::string> group, bool json) {
    return ProjectTeamCommands(std::in_place_index<1>,
                               ProjectTeamMemberArgs{"ABC", std::move(user), std::move(group), json});
  };
  // The parser keeps values as typed: `--key=` yields an empty key and " Demo " keeps its spaces,
  // with trimming and empty checks left to the command. An omitted --user or --group is an empty
  // optional rather than an empty string.
  struct Case {
    std::vector<std::string> args;
    // `fields ABC` fills the outer record and leaves the nested subcommand empty, while `fields
    // list ABC` does the reverse: the outer name is blank and the inner record has ABC. A trailing
    // --dry-run is accepted but leaves no mark in the record.
    ProjectCommands expected;
  } cases[] = {
      {{"list"}, ProjectListArgs{false}},
      {{"list", "--json"}, ProjectListArgs{true}},
      {{"show", "abc d", "--json"}, ProjectShowArgs{"abc d", true}},
      {{"delete", "ABC", "--json", "--yes"}, ProjectDeleteArgs{"ABC", true, true}},
      {{"delete", "--yes", "ABC", "--json"}, ProjectDeleteArgs{"ABC", true, true}},
      {{"create", "--key", "ABC", "--name", "Demo"}, ProjectCreateArgs{"ABC", "Demo", {}, {}, {}, false}},
      {{"create", "--name", " Demo ", "--key=", "--template", "scrum", "--leader", "ann", "--description", "d"},
       ProjectCreateArgs{"", " Demo ", "d", "ann", ProjectTemplate::Scrum, false}},
      {{"states", "ABC"}, ProjectStatesArgs{"ABC", false}},
      {{"fields", "ABC"}, ProjectFieldsArgs{"ABC", false, {}}},
      {{"fields", "--json", "ABC"}, ProjectFieldsArgs{"ABC", true, {}}},
      {{"fields"}, ProjectFieldsArgs{}},
      {{"fields", "list", "ABC", "--json"}, ProjectFieldsArgs{{}, false, ProjectFieldsListArgs{"ABC", true}}},
      {{"fields", "add", "ABC", "--field", "AI Agent"},
       ProjectFieldsArgs{{}, false, ProjectFieldsAddArgs{"ABC", "AI Agent", {}, false, {}, false}}},
      {{"fields", "add", "ABC", "--field", "Stage", "--create-type", "enum[1]", "--bundle", "Stages", "--empty-allowed",
        "--json"},
       ProjectFieldsArgs{{}, false, ProjectFieldsAddArgs{"ABC", "Stage", "Stages", true, "enum[1]", true}}},
      {{"fields", "remove", "ABC", "--field", "Priority", "--dry-run"},
       ProjectFieldsArgs{{}, false, ProjectFieldsRemoveArgs{"ABC", "Priority", false, false}}},
      {{"vcs", "list", "ABC", "--enabled-only", "--json"}, ProjectVcsCommands(ProjectVcsListArgs{"ABC", true, true})},
      {{"vcs", "show", "ABC", "12-5", "--json"}, ProjectVcsCommands(ProjectVcsShowArgs{"ABC", "12-5", true})},
      {{"vcs", "add", "ABC", "--server", "https://git.example", "--path", "owner/repo"},
       ProjectVcsCommands(ProjectVcsAddArgs{"ABC", "https://git.example", "owner/repo", {}, false, false})},
      {{"vcs", "add", "ABC", "--server=s", "--path", "p", "--branch-spec=-:refs/heads/old", "--disabled"},
       ProjectVcsCommands(ProjectVcsAddArgs{"ABC", "s", "p", "-:refs/heads/old", true, false})},
      {{"vcs", "update", "ABC", "12-5"}, ProjectVcsCommands(ProjectVcsUpdateArgs{"ABC", "12-5", {}, {}, {}, false})},
      {{"vcs", "update", "ABC", "12-5", "--enabled", "false", "--branch-spec", "+:refs/heads/*"},
       ProjectVcsCommands(ProjectVcsUpdateArgs{"ABC", "12-5", false, {}, "+:refs/heads/*", false})},
      {{"vcs", "delete", "ABC", "12-5"}, ProjectVcsCommands(ProjectVcsDeleteArgs{"ABC", "12-5", false})},
      {{"team", "list", "--all", "ABC", "--json"}, ProjectTeamCommands(ProjectTeamListArgs{"ABC", true, true})},
      {{"team", "add", "ABC", "--user", "jdoe"}, team_add("jdoe", {}, false)},
      {{"team", "add", "ABC", "--group", "Developers", "--json"}, team_add({}, "Developers", true)},
      {{"team", "remove", "ABC", "--group", "Developers", "--json"},
       ProjectTeamCommands(std::in_place_index<2>, ProjectTeamMemberArgs{"ABC", {}, "Developers", true})},
      {{"team", "grant", "ABC", "--group", "Developers", "--role", "Contributor"},
       ProjectTeamCommands(std::in_place_index<3>, ProjectTeamRoleArgs{"ABC", {}, "Developers", "Contributor", false})},
      {{"team", "revoke", "ABC", "--role", "Project Admin", "--user", "jdoe"},
       ProjectTeamCommands(std::in_place_index<4>, ProjectTeamRoleArgs{"ABC", "jdoe", {}, "Project Admin", false})},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    ASSERT_TRUE(parsed.command) << ::testing::PrintToString(c.args) << "\n" << parsed.exit.text;
    EXPECT_TRUE(*parsed.command == c.expected) << ::testing::PrintToString(c.args);
  }
}

TEST(ProjectGrammarTest, UsageErrors) {
  struct Case {
    // A value that begins with a dash is not taken from the next argument: `--key --name` lacks a
    // value, and a branch spec of `-:refs/heads/old` is refused after a space although the `=`
    // form is accepted above. Choice values are matched with case, so Scrum and TRUE fail.
    std::vector<std::string> args;
    std::string message;  // part of the usage error
  } cases[] = {
      {{}, "Usage: orvane project"},
      {{"show"}, "<SHORT_NAME>"},
      {{"create", "--key", "ABC"}, "--name <NAME>"},
      {{"create", "ABC", "--name", "Demo"}, "unexpected argument 'ABC'"},
      {{"create", "--key", "A", "--name", "D", "--template", "Scrum"}, "[possible values: kanban, scrum]"},
      {{"create", "--key", "A", "--name", "D", "--template", "agile"}, "invalid value 'agile'"},
      {{"create", "--key", "--name", "D"}, "a value is required for '--key <KEY>'"},
      {{"states", "ABC", "--json", "--json"}, "cannot be used multiple times"},
      {{"delete", "A", "B"}, "unexpected argument 'B'"},
      {{"lst"}, "a similar subcommand exists: 'list'"},
      {{"vcs"}, "Usage: orvane project vcs"},
      {{"vcs", "show", "ABC"}, "<ID>"},
      {{"vcs", "add", "ABC", "--path", "p"}, "--server <SERVER>"},
      {{"vcs", "add", "ABC", "--server", "s", "--path", "p", "--branch-spec", "-:refs/heads/old"}, "--branch-spec"},
      {{"vcs", "update", "ABC", "1", "--enabled", "no"}, "[possible values: true, false]"},
      {{"vcs", "update", "ABC", "1", "--enabled", "TRUE"}, "invalid value 'TRUE'"},
      {{"vcs", "update", "ABC", "1", "--enabled"}, "a value is required"},
      {{"vcs", "delete", "ABC", "12-5", "--yes"}, "unexpected argument '--yes'"},
      {{"vcs", "list", "A", "B", "C"}, "unexpected argument 'B'"},
      {{"fields", "list"}, "<SHORT_NAME>"},
      {{"fields", "ABC", "list"}, "unrecognized subcommand 'list'"},
      {{"fields", "add", "ABC"}, "--field <FIELD>"},
      {{"fields", "remove", "ABC", "--field", "Priority", "-y"}, "unexpected argument '-y'"},
      {{"team"}, "Usage: orvane project team"},
      {{"team", "add", "ABC"}, "the following required arguments were not provided:\n  --user <USER>"},
      {{"team", "add", "ABC", "--user", "jdoe", "--group", "Developers"}, "cannot be used with"},
      {{"team", "grant", "ABC", "--group", "Developers"}, "--role <ROLE>"},
      {{"team", "grant", "ABC", "Contributor", "--user", "jdoe"}, "unexpected argument 'Contributor'"},
      {{"team", "add", "ABC", "--user", "jdoe", "--all"}, "unexpected argument '--all'"},
      {{"team", "remove", "ABC", "--user", "jdoe", "--role", "R"}, "unexpected argument '--role'"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.args);
    std::string label = ::testing::PrintToString(c.args);
    // The exit means something on refusal alone, so a line that parses ends the test before its
    // fields are read.
    ASSERT_FALSE(parsed.command) << label;
    EXPECT_EQ(parsed.exit.status, 2) << label;
    EXPECT_FALSE(parsed.exit.to_stdout) << label;
    EXPECT_THAT(parsed.exit.text, HasSubstr(c.message)) << label;
  }
}

TEST(ProjectGrammarTest, HelpListsTheSubcommandsInOrder) {
  auto r = testing::CliRunner().run({"project", "--help"});
  ASSERT_EQ(r.status, 0);
  const char* lines[] = {
      "list    List all projects (short name + id)",
      "show    Show project metadata by short name",
      "create  Create a project",
      "delete  Delete a project and everything in it",
      "states  List the valid State values for a project",
      "fields  List and manage the custom fields attached to a project",
      "vcs     Manage the VCS integration processors configured on a project",
      "team    Read who has access to a project and manage its team and roles",
  };
  // Each search starts where the previous line was found, so a subcommand listed too early is
  // missed and the assertion fails. For example, if `show` came before `list`, searching on from
  // `list` would not find it.
  std::size_t at = 0;
  for (const char* line : lines) {
    auto found = r.out.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
    at = found;
  }
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("\n  help ")));

  // A family without a subcommand is a usage error, yet it still prints the subcommand list, on
  // the error stream with status 2 instead of the output stream with 0.
  auto team = testing::CliRunner().run({"project", "team"});
  EXPECT_EQ(team.status, 2);
  EXPECT_THAT(team.err, HasSubstr("revoke  Revoke a project-scoped role from a user or a group"));
  EXPECT_THAT(testing::CliRunner().run({"project", "create", "--help"}).out,
              HasSubstr("[possible values: kanban, scrum]"));
}

}  // namespace
}  // namespace orvane::cli
