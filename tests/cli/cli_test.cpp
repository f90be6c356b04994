/*
 * Checks the command line from argument parsing to the built executable. Several tests go through
 * CliRunner, which runs the program inside the test process with a chosen environment and gives
 * back its status, output and error text; others call the parser, error report or log set-up
 * directly. run_program starts ORVANE_BINARY as a separate process instead. The global switches
 * live in process-wide state that a run sets again, so a test reads them right after its own run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <boost/asio/this_coro.hpp>

#include "base/log.h"
#include "cli/async_runtime.h"
#include "cli/block_on.h"
#include "cli/build_info.h"
#include "cli/cli.h"
#include "cli/logging.h"
#include "cli/runtime.h"
#include "cli/startup.h"
#include "support/cli_runner.h"
#include "support/program.h"
#include "support/temp_home.h"

namespace orvane::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::CliRunner;

// With no arguments the help goes to standard error with status 2. An instance from the
// environment counts as something given, so that run gets the complaint about the missing
// subcommand instead, whereas --help is a success and writes to standard output.
TEST(CliTest, StartUpOutcomes) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string out;  // part of standard output ("" : must be empty)
    std::string err;  // part of standard error ("" : must be empty)
  } cases[] = {
      {{}, {}, 2, "", "Command-line interface for YouTrack\n\nUsage: orvane [OPTIONS] <COMMAND>"},
      {{}, {{"ORVANE_CLI_INSTANCE", "work"}}, 2, "", "'orvane' requires a subcommand but one was not provided"},
      {{"-q"}, {}, 2, "", "requires a subcommand"},
      {{"--instance", "work"}, {}, 2, "", "requires a subcommand"},
      {{"help"}, {}, 2, "", "unrecognized subcommand 'help'"},
      {{"--help"}, {}, 0, "Usage: orvane [OPTIONS] <COMMAND>", ""},
      {{"completions", "--version"}, {}, 2, "", "unexpected argument '--version' found"},
      {{"--bogus"}, {}, 2, "", "unexpected argument '--bogus' found"},
      {{"completions"}, {}, 2, "", "the following required arguments were not provided:\n  <SHELL>"},
      {{"completions", "PowerShell"}, {}, 2, "", "[possible values: bash, elvish, fish, powershell, zsh]"},
      {{"completions", "bash"}, {}, 0, "complete -F _orvane", ""},
      // completions reads no configuration, whatever --config names.
      {{"--config", "/nonexistent/config.yml", "--instance", "nope", "completions", "zsh"}, {}, 0, "#compdef orvane",
       ""},
  };
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    auto r = CliRunner(c.env).run(c.args);
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
    // An empty expectation is compared for equality, because HasSubstr("") matches any text and
    // would hide stray output.
    if (c.out.empty()) EXPECT_EQ(r.out, "") << label; else EXPECT_THAT(r.out, HasSubstr(c.out)) << label;
    if (c.err.empty()) EXPECT_EQ(r.err, "") << label; else EXPECT_THAT(r.err, HasSubstr(c.err)) << label;
  }
}

TEST(CliTest, HelpIsColouredOnlyOnATerminalWithoutNoColor) {
  EXPECT_THAT(CliRunner().terminal(100).run({"--help"}).out, HasSubstr("\x1b[1;36mUsage:\x1b[0m"));
  EXPECT_THAT(CliRunner().terminal(100).run({"lst"}).err, HasSubstr("\x1b[1;31merror:\x1b[0m"));
  // The bare escape prefix is looked for, so any colour sequence would fail, not just the two
  // above.
  EXPECT_THAT(CliRunner(std::map<std::string, std::string>{{"NO_COLOR", "1"}}).terminal(100).run({"--help"}).out, ::testing::Not(HasSubstr("\x1b[")));
  EXPECT_THAT(CliRunner().run({"--help"}).out, ::testing::Not(HasSubstr("\x1b[")));
}

TEST(CliTest, VersionPrintsTheBanner) {
  auto r = CliRunner().run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "orvane " + version_banner() + "\n");
  // The banner holds the version, twelve hexadecimal digits or "unknown", and a build time in UTC;
  // the pattern fixes the shape because the values change from build to build.
  EXPECT_TRUE(std::regex_match(version_banner(),
                               std::regex(R"(\d+\.\d+\.\d+ \(([0-9a-f]{12}|unknown), built \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\))")))
      << version_banner();
  // The version is spelled out here, so this line has to change together with the package version.
  EXPECT_EQ(package_version(), "0.2.2");
}

TEST(CliTest, ParsedCommandLines) {
  // A fixed environment keeps the result independent of the variables set where the tests run; its
  // instance applies until --instance overrides it.
  Context ctx{.out = std::cout, .err = std::cerr, .in = std::cin, .env = Environment::fixed({{"ORVANE_CLI_INSTANCE", "env"}})};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> config, instance;
    bool quiet, dry_run;
    int verbose;
  } cases[] = {
      {{"completions", "bash"}, {}, "env", false, false, 0},
      {{"--config", "F", "completions", "bash"}, "F", "env", false, false, 0},
      {{"completions", "bash", "--config=F", "--instance", "opt"}, "F", "opt", false, false, 0},
      {{"-q", "--dry-run", "completions", "fish"}, {}, "env", true, true, 0},
      {{"completions", "-vvvv", "elvish", "--quiet"}, {}, "env", true, false, 4},
  };
  for (const auto& c : cases) {
    auto cli = parse_command_line(c.args, ctx);
    ASSERT_TRUE(cli) << cli.error().text;
    EXPECT_EQ(cli->config ? std::optional(cli->config->string()) : std::nullopt, c.config);
    EXPECT_EQ(cli->instance, c.instance);
    EXPECT_EQ(cli->quiet, c.quiet);
    EXPECT_EQ(cli->dry_run, c.dry_run);
    EXPECT_EQ(cli->verbose, c.verbose);
    EXPECT_EQ(command_name(cli->command), "completions");
  }
}

TEST(CliTest, RecordsNeedEveryRootId) {
  const grammar::Command root = orvane_command();
  grammar::Matches m;
  // An id set to an empty match still counts as present; only an id never set is reported.
  m.set("config", {});
  m.set("instance", {});
  m.set("quiet", {grammar::ValueSource::Default, {"false"}, 0});
  m.set("verbose", {});
  EXPECT_EQ(grammar::from_matches<Cli>(root, m).error().message(),
            "the following required argument was not provided: dry_run");
  // With dry_run present every root id is there, and the check moves on to the missing subcommand.
  m.set("dry_run", {grammar::ValueSource::Default, {"false"}, 0});
  EXPECT_EQ(grammar::from_matches<Cli>(root, m).error().message(), "a subcommand is required but one was not provided");
}

TEST(CliTest, EveryArgumentAndSubcommandFillsItsRecord) {
  std::vector<std::string> problems;
  grammar::binding_problems<Cli>(orvane_command(), "orvane", problems);
  EXPECT_THAT(problems, ::testing::IsEmpty());
}

TEST(CliTest, GlobalSwitchesAreRecordedForTheCommands) {
  CliRunner().run({"-q", "completions", "bash"});
  EXPECT_TRUE(runtime::is_quiet());
  EXPECT_FALSE(runtime::is_dry_run());
  // The second run leaves out -q, which shows that a run overwrites the switches instead of adding
  // to them.
  CliRunner().run({"completions", "bash", "--dry-run"});
  EXPECT_FALSE(runtime::is_quiet());
  EXPECT_TRUE(runtime::is_dry_run());
}

TEST(CliTest, ErrorReport) {
  struct Case {
    // The last context added is the headline, and the rest follow from the outermost inwards. One
    // cause stands without a number, two or more count from 0, and further lines of a numbered
    // cause are indented to sit under its text.
    Error error;
    std::string expected;
  } cases[] = {
      {Error("boom"), "Error: boom\n"},
      {Error("inner").context("outer"), "Error: outer\n\nCaused by:\n    inner\n"},
      {Error("line one\nline two").context("outer"), "Error: outer\n\nCaused by:\n    line one\n    line two\n"},
      {Error("c").context("b").context("a").context("top"),
       "Error: top\n\nCaused by:\n    0: a\n    1: b\n    2: c\n"},
      {Error("c\nmore").context("b").context("top"),
       "Error: top\n\nCaused by:\n    0: b\n    1: c\n       more\n"},
      // A message given over its own cause: the cause is not said twice.
      {Error("refused").context("transport error to u: refused"), "Error: transport error to u: refused\n"},
      {Error("refused").context("transport error to u: refused").context("list issues"),
       "Error: list issues\n\nCaused by:\n    transport error to u: refused\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.expected);

  std::ostringstream err;
  // A failed Status becomes exit status 1 and its report goes to the stream; success gives 0, and
  // a plain number passes through unchanged.
  EXPECT_EQ(finish(Status(fail(Error("x").context("y"))), err), 1);
  EXPECT_EQ(err.str(), "Error: y\n\nCaused by:\n    x\n");
  EXPECT_EQ(finish(Status(), err), 0);
  EXPECT_EQ(finish(2, err), 2);
}

TEST(CliTest, LogSetUp) {
  struct Case {
    // 0 gives warn, 1 info, 2 debug and 4 trace.
    std::uint8_t verbose;
    // Lifts orvane_mcp and http_trace to at least info, so with verbose 0 they read info while the
    // other two stay at warn.
    bool mcp;
    // A valid LOG_FILTER replaces the whole filter, -v included; orvane=loud names no level, so
    // the filter from -v is used.
    std::map<std::string, std::string> env;
    std::string filter;
    log::Format format;
    bool hosted = false;
  } cases[] = {
      {0, false, {}, "orvane=warn,orvane_mcp=warn,http_trace=warn,orvane_client=warn", log::Format::PlainColor},
      {1, false, {}, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info", log::Format::PlainColor},
      {2, false, {}, "orvane=debug,orvane_mcp=debug,http_trace=debug,orvane_client=debug", log::Format::PlainColor},
      {4, false, {}, "orvane=trace,orvane_mcp=trace,http_trace=trace,orvane_client=trace", log::Format::PlainColor},
      {0, true, {}, "orvane=warn,orvane_mcp=info,http_trace=info,orvane_client=warn", log::Format::PlainColor},
      {1, true, {}, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info", log::Format::PlainColor},
      {3, true, {{"LOG_FILTER", "orvane_client=debug"}}, "orvane_client=debug", log::Format::PlainColor},
      {1, false, {{"LOG_FILTER", "orvane=loud"}}, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info",
       log::Format::PlainColor},
      {0, false, {{"LOG_FORMAT", "json"}}, "orvane=warn,orvane_mcp=warn,http_trace=warn,orvane_client=warn", log::Format::Json},
      {0, false, {{"LOG_FORMAT", "JSON"}, {"NO_COLOR", "1"}}, "orvane=warn,orvane_mcp=warn,http_trace=warn,orvane_client=warn",
       log::Format::Plain},
      // `mcp serve`: -v raises the service's own events too; LOG_FILTER still wins.
      {1, true, {}, "orvane=info,orvane_mcp=info,http_trace=info,orvane_client=info,orvane_web=info", log::Format::PlainColor, true},
      {2, true, {{"LOG_FILTER", "orvane_web::db=warn"}}, "orvane_web::db=warn", log::Format::PlainColor, true},
  };
  for (const auto& c : cases) {
    // The fourth argument permits colour: true gives PlainColor unless NO_COLOR is set, and the
    // call with false further down gives Plain.
    LogSetup s = log_setup(c.verbose, c.mcp, Environment::fixed(c.env), true, c.hosted);
    EXPECT_EQ(s.filter.to_string(), c.filter) << int(c.verbose) << c.mcp;
    EXPECT_EQ(s.format, c.format) << int(c.verbose) << c.mcp;
  }

  // "JSON" in capitals writes plain lines.
  EXPECT_EQ(log_setup(0, false, Environment::fixed({}), false).format, log::Format::Plain);
  LogSetup s = log_setup(0, false, Environment::fixed({{"LOG_FORMAT", "JSON"}, {"NO_COLOR", "1"}}), true);
  auto sink = std::make_shared<log::MemorySink>();
  {
    // Lives only for this block, so the logger is gone before the sink's lines are counted.
    log::ScopedLogger logger(s.filter, s.format, sink);
    log::warn("orvane", "something odd", {{"n", 1}});
    // Info lies below the warn level set for orvane_client, whose entry also covers names under it
    // after the double colon.
    log::info("orvane_client::client", "silent");
    log::warn("orvane_client::trust", "the client's warning");
    // orvane_webish begins with orvane but is not a name under it, so the orvane entry must not
    // let it through.
    log::warn("orvane_webish", "silent");
  }
  ASSERT_EQ(sink->lines().size(), 2u);
  EXPECT_THAT(sink->lines()[0], HasSubstr("WARN"));
  EXPECT_THAT(sink->lines()[0], HasSubstr("something odd"));
  EXPECT_THAT(sink->lines()[0], ::testing::Not(StartsWith("{")));
  EXPECT_THAT(sink->lines()[1], HasSubstr("the client's warning"));
}

// Returns the id of the thread that runs the coroutine, letting the caller compare it with its
// own.
boost::asio::awaitable<Result<std::thread::id>> where_it_runs() {
  co_await boost::asio::this_coro::executor;
  co_return std::this_thread::get_id();
}

TEST(CliTest, CommandsBlockOnAwaitablesRunByTheWorkers) {
  auto runtime = AsyncRuntime::start(2);
  ASSERT_TRUE(runtime);
  // runtime is a result holding a pointer, hence the two dereferences. block_on makes the test
  // thread wait while a different thread runs the coroutine.
  Result<std::thread::id> worker = block_on(**runtime, where_it_runs());
  ASSERT_TRUE(worker);
  EXPECT_NE(*worker, std::this_thread::get_id());
  (*runtime)->shutdown();
  (*runtime)->shutdown();  // a second shutdown is harmless
}

testing::ProgramResult run_binary(std::vector<std::string> args) {
  return testing::run_program(ORVANE_BINARY, args);
}

TEST(CliTest, TheBuiltProgram) {
  testing::ProgramResult alone = run_binary({});
  EXPECT_EQ(alone.status, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_THAT(alone.err, StartsWith("Command-line interface for YouTrack\n\nUsage: orvane"));

  testing::ProgramResult version = run_binary({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orvane " + version_banner() + "\n");

  testing::ProgramResult typo = run_binary({"--verbse"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_THAT(typo.err, HasSubstr("a similar argument exists: '--verbose'"));

  testing::ProgramResult lst = run_binary({"lst"});
  EXPECT_EQ(lst.status, 2);
  EXPECT_THAT(lst.err, HasSubstr("'list'"));

  testing::ProgramResult completions = run_binary({"completions", "bash"});
  ASSERT_EQ(completions.status, 0) << completions.err;
  // bash -n parses the script it gets on standard input without running it, so a syntax error in
  // the completions shows as a non-zero status.
  testing::ProgramResult checked = testing::run_program("/bin/bash", {"-n"}, {}, completions.out);
  EXPECT_EQ(checked.status, 0) << checked.err;
}

// Whichever way an instance was asked for, the hint's login makes that one;
// the MCP client of an editor shows only this line of the server's stderr.
TEST(CliTest, TheBuiltProgramNamesTheMissingInstanceInItsHint) {
  // The cases name work by three different routes, and the same hint must come out of each.
  const std::string hint = "please run 'orvane auth login --base-url <url> --instance work'";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string pointer;  // config.yml's default, or none
  } cases[] = {
      {"flag", {"--instance", "work", "user", "me"}, {}, ""},
      {"mcp stdio with the variable", {"mcp", "stdio"}, {{"ORVANE_CLI_INSTANCE", "work"}}, ""},
      {"default pointer", {"user", "me"}, {}, "default: work\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home per case holds no login, so the instance work is not configured there.
    testing::TempHome home;
    if (!c.pointer.empty()) home.write(".config/orvane-cli/config.yml", c.pointer);
    std::map<std::string, std::string> env = c.env;
    env["HOME"] = home.path().string();
    env["PATH"] = "/usr/bin:/bin";
    testing::ProgramResult r = testing::run_program(ORVANE_BINARY, c.args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(hint));
  }
}

}  // namespace
}  // namespace orvane::cli
