/*
 * Generates completion scripts from a command tree and tests them at three depths: expected names
 * in the text, each shell's own syntax check, and the words bash, fish and zsh really offer.
 * Scripts are written to a scratch directory and handed to shells started through sh(), which
 * gives them a fixed environment. Shells that are not installed are passed over, so coverage
 * depends on the machine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "cli/grammar/completion.h"
#include "support/program.h"

namespace orvane::grammar {
namespace {

using ::testing::HasSubstr;

// A shell that runs a command over a script file.
struct ShellCommand {
  Shell shell;
  const char* program;
  const char* command;  // %s: the script's path
};

// The words a shell offered, one a line (a tab may start the word's description), sorted.
std::vector<std::string> offered_words(const std::string& out) {
  std::vector<std::string> offered;
  std::istringstream lines(out);
  // Without a tab, find returns npos and substr keeps the whole line.
  for (std::string line; std::getline(lines, line);) offered.push_back(line.substr(0, line.find('\t')));
  std::sort(offered.begin(), offered.end());
  return offered;
}

// Must stay sorted, because it is compared with sorted output. It is also the full set of issue
// commands starting with set-, so adding another such command means extending it.
const std::vector<std::string> kIssueSetCommands{"set-estimation", "set-field", "set-state"};

class CompletionTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& text) {
    auto path = dir_ / name;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // shell opens the path.
    std::ofstream(path) << text;
    return path;
  }
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("orvane-completion-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "home");
    std::filesystem::create_directories(dir_ / "run");
    // The XDG rules want the runtime directory accessible to its owner alone.
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs a shell command line and collects what it prints. The shells get a
  // home of the test's own: fish makes its folders there, and no startup file
  // of the user's is read.
  orvane::testing::ProgramResult sh(const std::string& command) const {
    const std::string home = (dir_ / "home").string();
    return orvane::testing::run_program("/bin/sh", {"-c", command},
                                {{"PATH", "/usr/bin:/bin"},
                                 {"HOME", home},
                                 {"XDG_CONFIG_HOME", home + "/.config"},
                                 {"XDG_CACHE_HOME", home + "/.cache"},
                                 {"XDG_DATA_HOME", home + "/.local/share"},
                                 {"XDG_RUNTIME_DIR", (dir_ / "run").string()}});
  }
  // Looks in the fixed PATH of sh(), so a shell installed outside /usr/bin and /bin counts as
  // absent.
  bool have(const std::string& program) const { return sh("command -v " + program + " >/dev/null 2>&1").status == 0; }

  // A tree with a nested group, an alias, quotes in help texts and a value set.
  static Command nested() {
    // Starts from the real tree, so scripts made from it hold the real commands as well as demo.
    Command root = cli::orvane_command();
    Command group("demo");
    group.about("A made-up group").subcommand_required();
    group.subcommand(Command("timeline")
                         .alias("gantt")
                         .about("It's a \"chart\" [with: brackets] $HOME `x`")
                         .arg(Arg("train").long_name("train").values({{"release", ""}, {"latest", ""}}))
                         .arg(Arg("file").long_name("file").path().help("Don't panic")));
    root.subcommand(group);
    return root;
  }

  std::filesystem::path dir_;
};

TEST_F(CompletionTest, EveryScriptNamesTheCommands) {
  for (Shell s : {Shell::Bash, Shell::Elvish, Shell::Fish, Shell::PowerShell, Shell::Zsh}) {
    std::string script = completion_script(s, nested(), "orvane");
    EXPECT_THAT(script, HasSubstr("completions")) << shell_name(s);
    EXPECT_THAT(script, HasSubstr("gantt")) << shell_name(s);
    // Searched without its dashes, as shells differ in how their scripts write an option.
    EXPECT_THAT(script, HasSubstr("dry-run")) << shell_name(s);
  }
  EXPECT_EQ(shell_from_name("powershell"), Shell::PowerShell);
  EXPECT_FALSE(shell_from_name("PowerShell"));
}

TEST_F(CompletionTest, ScriptsPassTheirShellsSyntaxCheck) {
  // These commands parse the script without running it; PowerShell does so by building a script
  // block from the text.
  ShellCommand checks[] = {
      {Shell::Bash, "bash", "bash -n %s"},
      {Shell::Zsh, "zsh", "zsh -n %s"},
      {Shell::Fish, "fish", "fish --no-execute %s"},
      {Shell::Elvish, "elvish", "elvish -compileonly %s"},
      {Shell::PowerShell, "pwsh", "pwsh -NoProfile -Command \"$null = [ScriptBlock]::Create((Get-Content -Raw '%s'))\""},
  };
  int checked = 0;
  for (const auto& c : checks) {
    if (!have(c.program)) continue;
    // The real tree and the one with awkward quoting are both checked; the second script
    // overwrites the first under the same name.
    for (const Command& root : {cli::orvane_command(), nested()}) {
      auto path = write(std::string(shell_name(c.shell)), completion_script(c.shell, root, "orvane"));
      char command[512];
      std::snprintf(command, sizeof command, c.command, path.c_str());
      auto r = sh(std::string(command) + " 2>&1");
      EXPECT_EQ(r.status, 0) << c.program << ":\n" << r.out;
    }
    ++checked;
  }
  EXPECT_GE(checked, 1) << "bash is always there";
}

TEST_F(CompletionTest, BashOffersCommandsOptionsAndValues) {
  auto script = write("orvane.bash", completion_script(Shell::Bash, nested(), "orvane"));
  // Does by hand what bash does on a Tab: fills COMP_WORDS, sets COMP_CWORD to the zero-based
  // index of the word being completed, calls _orvane and prints COMPREPLY. The whole line sits in
  // single quotes, so words must not contain one.
  auto complete = [&](const std::string& words, int cword) {
    std::string cmd = "bash -c 'source " + script.string() + "; COMP_WORDS=(" + words +
                      "); COMP_CWORD=" + std::to_string(cword) +
                      "; _orvane; printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
    return sh(cmd).out;
  };
  std::string top = complete("orvane \"\"", 1);
  EXPECT_THAT(top, HasSubstr("completions\n"));
  EXPECT_THAT(top, HasSubstr("demo\n"));
  EXPECT_THAT(top, HasSubstr("--config\n"));
  // An exact match, so it also shows that commands not starting with co are filtered out.
  EXPECT_EQ(complete("orvane co", 1), "config\ncompletions\n");
  EXPECT_EQ(complete("orvane completions \"\"", 2).find("bash\nelvish\nfish\npowershell\nzsh\n") != std::string::npos,
            true);
  // Word 4 follows --train, so its values are offered and nothing else, and the alias gantt leads
  // to the same options as timeline.
  EXPECT_EQ(complete("orvane demo gantt --train \"\"", 4), "release\nlatest\n");
  // A global option before the group must not be taken for a command when the script works out
  // where it is.
  EXPECT_THAT(complete("orvane -q demo \"\"", 3), HasSubstr("timeline\n"));
}

// The real command tree completed by the shells themselves.
TEST_F(CompletionTest, ShellsCompleteTheIssueSetCommands) {
  // The command is a printf format: %s takes the script's path, and %%s leaves a %s for the
  // shell's own printf.
  ShellCommand checks[] = {
      {Shell::Bash, "bash",
       "bash -c 'source %s; COMP_WORDS=(orvane issue set-); COMP_CWORD=2; _orvane; printf \"%%s\\n\" \"${COMPREPLY[@]}\"'"},
      {Shell::Fish, "fish", "fish -c 'source %s; complete -C \"orvane issue set-\"'"},
  };
  for (const auto& c : checks) {
    if (!have(c.program)) continue;
    SCOPED_TRACE(c.program);
    auto path = write(std::string(shell_name(c.shell)), completion_script(c.shell, cli::orvane_command(), "orvane"));
    char command[512];
    std::snprintf(command, sizeof command, c.command, path.c_str());
    auto r = sh(command);
    ASSERT_EQ(r.status, 0) << r.out;
    // Sorting and cutting descriptions lets one expected list serve shells that print their offers
    // differently.
    EXPECT_EQ(offered_words(r.out), kIssueSetCommands);
  }
}

// zsh's completion system only runs inside its line editor, so the built program's
// script is sourced in an interactive zsh on a pseudo-terminal and a Tab is typed.
TEST_F(CompletionTest, ZshOnATerminalCompletesTheIssueSetCommands) {
  if (!have("zsh")) GTEST_SKIP() << "zsh is not installed; scripts/install-deps installs it";
  // Both macros must expand to string literals, as they are joined to their neighbours at compile
  // time. -f keeps zsh from reading the user's startup files, and stderr is merged so a failure
  // shows its cause.
  auto r = sh("zsh -f '" ORVANE_ZSH_COMPLETE "' '" ORVANE_BINARY "' '" + dir_.string() + "' 'orvane issue set-' 2>&1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(offered_words(r.out), kIssueSetCommands);
}

}  // namespace
}  // namespace orvane::grammar
