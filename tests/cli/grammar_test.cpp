/*
 * Checks the command-line engine from two sides: argument lists parsed into matches or exits, and
 * help text rendered from a path of commands. The tests share the grammar of test_grammar; run
 * parses against one constant copy with a made-up environment, while the help tests build their
 * own, which one of them restyles. The large table looks for substrings and single values, and the
 * smaller tests pin whole layouts, reader errors and name similarity.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cli/grammar/command.h"
#include "cli/grammar/help.h"
#include "cli/grammar/parser.h"
#include "cli/grammar/suggest.h"

namespace orvane::grammar {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A grammar with every feature the engine offers, shaped like the real one.
Command test_grammar() {
  Command root("prog");
  root.about("A test program").version("1.0");
  // One value with several ways in, so that precedence can be tested: the option wins, then a
  // PROG_CONFIG that is not empty, and otherwise the value is absent.
  root.arg(Arg("config").long_name("config").value_name("CONFIG").path().env("PROG_CONFIG").global().help(
      "Config file"));
  root.arg(Arg("quiet").short_name('q').long_name("quiet").flag().global().help("Be quiet"));
  // The id dry_run is defined again by group update. Renaming it in one place would split what the
  // tests expect to be a single value.
  root.arg(Arg("dry_run").long_name("dry-run").flag().global().help("Change nothing"));
  root.arg(Arg("verbose").short_name('v').long_name("verbose").count().global().help("More output"));

  Command list("list");
  list.about("List things");
  list.arg(Arg("query").short_name('q').long_name("query").help("Search query"));
  list.arg(Arg("top").long_name("top").u32().default_value("50").help("How many"));
  list.arg(Arg("json").long_name("json").flag().help("Emit JSON"));
  root.subcommand(list);

  Command group("group");
  // The two settings work together: a bare group prints its help with status 2, whereas "group -v"
  // has been given something and gets the missing sub-command error instead.
  group.about("A group").subcommand_required().help_when_empty();
  group.subcommand(Command("show").about("Show one").arg(Arg("name").value_name("NAME").required()));
  // One of --user and --group has to be given, but not both: conflicts_with refuses the pair and
  // required_unless refuses neither. Both rules sit on user, so group itself carries none.
  group.subcommand(Command("add")
                       .about("Add some")
                       .arg(Arg("ids").value_name("IDS").append().required().help("Ids"))
                       .arg(Arg("tag").long_name("tag").append().help("Repeatable"))
                       .arg(Arg("user").long_name("user").conflicts_with("group").required_unless("group"))
                       .arg(Arg("group").long_name("group")));
  group.subcommand(Command("update").about("Update").arg(
      Arg("dry_run").long_name("dry-run").flag().help("Print what would happen")));
  group.subcommand(Command("timeline")
                       .about("Chart")
                       .alias("gantt")
                       .arg(Arg("minutes").long_name("minutes").i64())
                       .arg(Arg("enabled").long_name("enabled").boolean())
                       .arg(Arg("train").long_name("train").values({{"release", "Tagged"}, {"latest", "Moving"}}))
                       .arg(Arg("url").long_name("url").help("Base URL").long_help("Base URL.\n\nSecond paragraph.")));
  root.subcommand(group);
  // Hidden, yet still parsed when named in full, which a case in the table checks.
  root.subcommand(Command("secret").hidden());
  root.subcommand_required().help_when_empty();
  return root;
}

std::expected<Matches, ParseExit> run(const std::vector<std::string>& args,
                                      std::map<std::string, std::string> env = {}) {
  static const Command root = test_grammar();
  ParseSettings s;
  // Tells an unset variable (nullopt) from one set to an empty string, which is returned as a
  // value. The case with an empty PROG_CONFIG relies on this to show that the parser itself treats
  // empty as absent.
  s.env = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return parse(root, args, s);
}

// Needs a matched sub-command, since the result is dereferenced unchecked. Each nested call goes
// one level down: for "group add", sub(m) is group and sub(sub(m)) is add.
const Matches& sub(const Matches& m) { return *m.subcommand(); }

TEST(GrammarTest, CommandLinesToMatchesOrExits) {
  using Check = std::function<void(const Matches&)>;
  // Cases that parse are judged by check, the others by status and text; the fields of the other
  // kind are ignored.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;  // -1: parses
    std::string text;  // part of the exit text
    Check check;
  } cases[] = {
      // Globals before and after sub-commands are one field.
      {{"-q", "list"}, {}, -1, "", [](const Matches& m) { EXPECT_TRUE(*m.get_flag("quiet")); }},
      {{"list", "--quiet"}, {}, -1, "", [](const Matches& m) { EXPECT_TRUE(*m.get_flag("quiet")); }},
      {{"list", "--config", "F"}, {}, -1, "",
       [](const Matches& m) {
         EXPECT_EQ(*m.get_one("config"), "F");
         EXPECT_EQ(*sub(m).get_one("config"), "F");
       }},
      {{"--config=F", "list"}, {}, -1, "", [](const Matches& m) { EXPECT_EQ(*m.get_one("config"), "F"); }},
      // A command's own short name hides the global's.
      {{"list", "-q", "X"}, {}, -1, "",
       [](const Matches& m) {
         // The -q went to list's query and took X as its value, so the global flag stays unset
         // rather than both being set.
         EXPECT_FALSE(*m.get_flag("quiet"));
         EXPECT_EQ(*sub(m).get_one("query"), "X");
       }},
      {{"list", "-qX"}, {}, -1, "", [](const Matches& m) { EXPECT_EQ(*sub(m).get_one("query"), "X"); }},
      {{"-qvvvv", "list", "-v"}, {}, -1, "",
       [](const Matches& m) {
         EXPECT_TRUE(*m.get_flag("quiet"));
         // Four in -qvvvv before the sub-command plus one after it: occurrences at both levels add
         // up to 5.
         EXPECT_EQ(*m.get_count("verbose"), 5);
       }},
      {{"list"}, {}, -1, "",
       [](const Matches& m) {
         // Reading an argument that was not given is no error: a count is 0, a flag is false, and
         // a plain option is an empty value inside a successful result.
         EXPECT_EQ(*m.get_count("verbose"), 0);
         EXPECT_FALSE(*m.get_flag("dry_run"));
         EXPECT_EQ(*sub(m).get_u32("top"), 50u);
         // The source is what separates a default 50 from a typed 50; the number alone cannot.
         EXPECT_EQ(sub(m).source("top"), ValueSource::Default);
         EXPECT_FALSE(*sub(m).get_one("query"));
       }},
      // Environment fallbacks, and the option winning over them.
      {{"list"}, {{"PROG_CONFIG", "E"}}, -1, "",
       [](const Matches& m) {
         EXPECT_EQ(*m.get_one("config"), "E");
         EXPECT_EQ(m.source("config"), ValueSource::Env);
       }},
      {{"list", "--config", "F"}, {{"PROG_CONFIG", "E"}}, -1, "",
       [](const Matches& m) { EXPECT_EQ(*m.get_one("config"), "F"); }},
      {{"list"}, {{"PROG_CONFIG", ""}}, -1, "", [](const Matches& m) { EXPECT_FALSE(m.is_present("config")); }},
      // A missing sub-command: help when nothing was given, an error otherwise.
      {{}, {}, 2, "Usage: prog [OPTIONS] <COMMAND>\n\nCommands:", nullptr},
      {{}, {{"PROG_CONFIG", "E"}}, 2, "'prog' requires a subcommand but one was not provided", nullptr},
      {{"-q"}, {}, 2, "requires a subcommand", nullptr},
      {{"group"}, {}, 2, "A group\n\nUsage: prog group [OPTIONS] <COMMAND>", nullptr},
      {{"group", "-v"}, {}, 2, "'prog group' requires a subcommand", nullptr},
      // No help sub-command; close misspellings are suggested.
      {{"help"}, {}, 2, "unrecognized subcommand 'help'", nullptr},
      {{"group", "help"}, {}, 2, "unrecognized subcommand 'help'", nullptr},
      {{"lst"}, {}, 2, "tip: a similar subcommand exists: 'list'", nullptr},
      {{"secret"}, {}, -1, "", [](const Matches& m) { EXPECT_EQ(m.subcommand_name(), "secret"); }},
      {{"list", "--jsn"}, {}, 2, "tip: a similar argument exists: '--json'", nullptr},
      {{"list", "--bogus"}, {}, 2, "unexpected argument '--bogus' found", nullptr},
      {{"list", "extra"}, {}, 2, "unexpected argument 'extra' found", nullptr},
      // Help and version.
      {{"--help"}, {}, 0, "Usage: prog [OPTIONS] <COMMAND>", nullptr},
      {{"group", "gantt", "-h"}, {}, 0, "Usage: prog group timeline [OPTIONS]", nullptr},
      {{"-V"}, {}, 0, "prog 1.0\n", nullptr},
      {{"list", "--version"}, {}, 2, "unexpected argument '--version' found", nullptr},
      // Values: numbers, ranges, sets, booleans.
      {{"list", "--top=0"}, {}, -1, "", [](const Matches& m) { EXPECT_EQ(*sub(m).get_u32("top"), 0u); }},
      {{"list", "--top", "4294967295"}, {}, -1, "",
       [](const Matches& m) { EXPECT_EQ(*sub(m).get_u32("top"), 4294967295u); }},
      {{"list", "--top", "4294967296"}, {}, 2, "4294967296 is not in 0..=4294967295", nullptr},
      {{"list", "--top", "-1"}, {}, 2, "invalid value '-1' for '--top <TOP>': -1 is not in 0..=4294967295", nullptr},
      {{"list", "--top", "1x"}, {}, 2, "invalid value '1x' for '--top <TOP>'", nullptr},
      {{"list", "--top"}, {}, 2, "a value is required for '--top <TOP>' but none was supplied", nullptr},
      {{"group", "timeline", "--minutes", "-5"}, {}, -1, "",
       [](const Matches& m) { EXPECT_EQ(*sub(sub(m)).get_signed("minutes"), -5); }},
      {{"group", "timeline", "--enabled", "True"}, {}, 2, "[possible values: true, false]", nullptr},
      {{"group", "timeline", "--enabled", "false"}, {}, -1, "",
       [](const Matches& m) { EXPECT_EQ(*sub(sub(m)).get_bool("enabled"), false); }},
      {{"group", "timeline", "--train", "nightly"}, {}, 2, "[possible values: release, latest]", nullptr},
      {{"group", "gantt"}, {}, -1, "", [](const Matches& m) { EXPECT_EQ(sub(m).subcommand_name(), "timeline"); }},
      // Occurrences.
      {{"list", "--json", "--json"}, {}, 2, "the argument '--json' cannot be used multiple times", nullptr},
      {{"list", "--json=yes"}, {}, 2, "unexpected value 'yes' for '--json' found", nullptr},
      {{"group", "add", "a", "--tag", "x,y", "--tag", "", "--user", "u"}, {}, -1, "",
       [](const Matches& m) {
         // Appended values keep their order, a comma does not split them and an empty string
         // counts as a value, so two occurrences give two entries.
         EXPECT_EQ(*sub(sub(m)).get_many("tag"), (std::vector<std::string>{"x,y", ""}));
         EXPECT_EQ(*sub(sub(m)).get_many("ids"), std::vector<std::string>{"a"});
       }},
      // "--" ends the options; a trailing list takes every remaining word.
      {{"group", "add", "--user", "u", "--", "-x", "--tag", "y"}, {}, -1, "",
       [](const Matches& m) {
         // After the double dash even --tag is a plain word, so all three land in ids and tag gets
         // none.
         EXPECT_EQ(*sub(sub(m)).get_many("ids"), (std::vector<std::string>{"-x", "--tag", "y"}));
         EXPECT_TRUE(sub(sub(m)).get_many("tag")->empty());
       }},
      {{"group", "add", "-x", "--user", "u"}, {}, 2, "unexpected argument '-x' found", nullptr},
      {{"group", "show", "--", "--name"}, {}, -1, "",
       [](const Matches& m) { EXPECT_EQ(*sub(sub(m)).get_one("name"), "--name"); }},
      // Required, required unless, conflicts.
      {{"group", "show"}, {}, 2, "the following required arguments were not provided:\n  <NAME>", nullptr},
      {{"group", "add", "a"}, {}, 2, "not provided:\n  --user <USER>", nullptr},
      {{"group", "add", "a", "--group", "g"}, {}, -1, "", nullptr},
      {{"group", "add", "--user", "u"}, {}, 2, "not provided:\n  <IDS>...", nullptr},
      {{"group", "add", "a", "--user", "u", "--group", "g"}, {}, 2,
       "the argument '--user <USER>' cannot be used with '--group <GROUP>'", nullptr},
      // A local switch sharing a global's id is the same value.
      {{"--dry-run", "group", "update"}, {}, -1, "",
       [](const Matches& m) {
         EXPECT_TRUE(*m.get_flag("dry_run"));
         // Given before the sub-commands, the switch also shows two levels down, under update's
         // own definition of dry_run.
         EXPECT_TRUE(*sub(sub(m)).get_flag("dry_run"));
       }},
      {{"group", "update", "--dry-run"}, {}, -1, "",
       [](const Matches& m) {
         EXPECT_TRUE(*m.get_flag("dry_run"));
         EXPECT_TRUE(*sub(sub(m)).get_flag("dry_run"));
       }},
  };
  // A case with the wrong outcome ends the whole test, because *r or r.error() could not be read
  // after it. The EXPECTs let later cases run.
  for (const auto& c : cases) {
    std::string label = ::testing::PrintToString(c.args);
    auto r = run(c.args, c.env);
    if (c.status < 0) {
      ASSERT_TRUE(r) << label << "\n" << r.error().text;
      if (c.check) c.check(*r);
      continue;
    }
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error().status, c.status) << label;
    EXPECT_EQ(r.error().to_stdout, c.status == 0) << label;
    EXPECT_THAT(r.error().text, HasSubstr(c.text)) << label;
  }
}

// Pins the complete text: message, tip, usage and closing hint, parted by empty lines. The usage
// line is the root's because parsing stopped there.
TEST(GrammarTest, UsageErrorLayout) {
  auto r = run({"lst"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text,
            "error: unrecognized subcommand 'lst'\n"
            "\n"
            "  tip: a similar subcommand exists: 'list'\n"
            "\n"
            "Usage: prog [OPTIONS] <COMMAND>\n"
            "\n"
            "For more information, try '--help'.\n");
}

// An id the grammar does not define has to give an error; a plain false or 0 would make a misspelt
// id look like an option nobody typed.
TEST(GrammarTest, UnknownIdsAreReportedByTheReaders) {
  auto r = run({"list"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_flag("nope").error().message(), "the following required argument was not provided: nope");
  EXPECT_EQ(r->get_count("nope").error().message(), "the following required argument was not provided: nope");
}

// Pins order and alignment: list's own arguments, then the inherited globals, then help. --quiet
// appears without -q because query has taken that letter. The longest entry, --config <CONFIG>,
// ends at column 6 + 17 = 23, and a gap of 2 puts all descriptions at offset 25.
TEST(GrammarTest, ShortHelpLayout) {
  Command root = test_grammar();
  const Command* list = root.find_subcommand("list");
  // The path runs from the root down to the command shown; it supplies both the words "prog list"
  // and the globals.
  EXPECT_EQ(render_help({&root, list}, HelpForm::Short, {}),
            "List things\n"
            "\n"
            "Usage: prog list [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -q, --query <QUERY>    Search query\n"
            "      --top <TOP>        How many [default: 50]\n"
            "      --json             Emit JSON\n"
            "      --config <CONFIG>  Config file [env: PROG_CONFIG]\n"
            "      --quiet            Be quiet\n"
            "      --dry-run          Change nothing\n"
            "  -v, --verbose...       More output\n"
            "  -h, --help             Print help\n");
}

TEST(GrammarTest, LongHelpListsValuesWithTheirHelp) {
  Command root = test_grammar();
  CommandPath path{&root, root.find_subcommand("group"), root.find_subcommand("group")->find_subcommand("timeline")};
  std::string short_help = render_help(path, HelpForm::Short, {});
  EXPECT_THAT(short_help, HasSubstr("[possible values: release, latest]"));
  // The hint at --help appears because this command has more to tell in its long form; list has
  // not, and shows a plain "Print help".
  EXPECT_THAT(short_help, HasSubstr("Print help (see more with '--help')"));
  std::string long_help = render_help(path, HelpForm::Long, {});
  EXPECT_THAT(long_help, HasSubstr("      --train <TRAIN>\n"
                                   "          Possible values:\n"
                                   "          - release: Tagged\n"
                                   "          - latest: Moving\n"));
  EXPECT_THAT(long_help, HasSubstr("      --url <URL>\n"
                                   "          Base URL.\n"
                                   "\n"
                                   "          Second paragraph.\n"));
  EXPECT_THAT(long_help, HasSubstr("Print help (see a summary with '-h')"));
  // Aliases are shown in the parent's list of commands, so this path stops at group.
  EXPECT_THAT(render_help({&root, root.find_subcommand("group")}, HelpForm::Short, {}),
              HasSubstr("  timeline  Chart [aliases: gantt]\n"));
}

TEST(GrammarTest, ColourOnlyWhenAskedAndWrappingOnlyWithAWidth) {
  Command root = test_grammar();
  std::string plain = render_help({&root}, HelpForm::Short, {false, 0});
  EXPECT_THAT(plain, Not(HasSubstr("\x1b[")));
  Styles styles;
  // Bold cyan gives the codes 1;36 and green without bold just 32, each closed by the reset code
  // 0.
  styles.header = {true, Colour::Cyan};
  styles.literal = {false, Colour::Green};
  root.styles(styles);
  std::string coloured = render_help({&root}, HelpForm::Short, {true, 0});
  EXPECT_THAT(coloured, HasSubstr("\x1b[1;36mCommands:\x1b[0m"));
  EXPECT_THAT(coloured, HasSubstr("\x1b[32mlist\x1b[0m"));

  Command wide("w");
  wide.arg(Arg("x").long_name("x").help("one two three four five six seven eight nine ten eleven twelve"));
  // The description starts at offset 15: 6 of indent, 7 for "--x <X>" and a gap of 2. That leaves
  // 25 of the 40 columns. "one" to "five" take 23 and adding "six" would need 27, so the line
  // breaks there and continues under the text.
  std::string wrapped = render_help({&wide}, HelpForm::Short, {false, 40});
  EXPECT_THAT(wrapped, HasSubstr("      --x <X>  one two three four five\n"
                                 "               six seven eight nine ten\n"
                                 "               eleven twelve\n"));
}

TEST(GrammarTest, Similarity) {
  EXPECT_EQ(closest_name("lst", {"auth", "list", "board"}), "list");
  EXPECT_EQ(closest_name("dryrun", {"dry-run", "quiet"}), "dry-run");
  // Distant names yield nothing rather than the least bad candidate.
  EXPECT_FALSE(closest_name("xyz", {"list", "board"}));
  EXPECT_DOUBLE_EQ(similarity("list", "list"), 1.0);
}

}  // namespace
}  // namespace orvane::grammar
