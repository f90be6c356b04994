/*
 * Covers how a typed link type becomes the verb of a command, and how `issue link` and `issue
 * unlink` use it. The first test calls `resolve_link_verb` on hand-made types; the rest run the
 * CLI against a fake server that offers two link types and accepts commands. In each run the types
 * are read first, the verb is resolved from them, and unless it is a dry run one command is
 * posted, so the tests watch both requests.
 */
#include <gmock/gmock.h>

#include "cli/commands/issue/link.h"
#include "client/models/link.h"
#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using models::IssueLinkType;

// `out` and `in` are the outward and inward direction names; an unset one and an empty one are
// both tried below.
IssueLinkType type(std::string name, std::optional<std::string> out, std::optional<std::string> in) {
  return IssueLinkType{std::move(name), std::nullopt, std::move(out), std::move(in), true};
}

TEST(IssueLinkVerb, DirectionNamesBeforeTypeNamesAsTheServerStoresThem) {
  const std::vector<IssueLinkType> types = {
      type("Relates", "relates to", "relates to"),
      type("Depend", "depends on", "is required for"),
      type("Subtask", "parent for", "subtask of"),
      type("depends on", "other verb", std::nullopt),  // a type name equal to another type's direction
      type("Duplicate", "", std::nullopt),
      type("ÄRGER", std::nullopt, std::nullopt),
  };
  struct Case {
    // Matching ignores case and surrounding blanks, and the result is the stored name, not the
    // typed text. A match on a type name gives its outward direction, so `relates` becomes
    // `relates to`. The last case returns `ärger`: lower-casing the result handles the umlaut,
    // although the comparison itself does not.
    std::string text;
    std::string verb;
  } cases[] = {
      {"relates", "relates to"},  // only the type name matches
      {"  DEPENDS On  ", "depends on"},
      {"Subtask Of", "subtask of"},
      {"depends on", "depends on"},  // the direction wins over the type named so
      {"duplicate", "duplicate"},    // no outward name: the lower-cased type name
      {"ÄRGER", "ärger"},
  };
  for (const auto& c : cases) {
    auto verb = commands::issue::link::resolve_link_verb(c.text, types);
    ASSERT_TRUE(verb) << c.text << ": " << verb.error().message();
    EXPECT_EQ(*verb, c.verb) << c.text;
  }
  // Only ASCII letters fold.
  auto folded = commands::issue::link::resolve_link_verb("ärger", types);
  ASSERT_FALSE(folded);
  // The list offers outward names only, sorted. `subtask of` is accepted as input but not listed,
  // and types with an empty or unset outward name add nothing.
  EXPECT_EQ(folded.error().message(),
            "link type 'ärger' not found; available: depends on, other verb, parent for, relates to");
  auto blank = commands::issue::link::resolve_link_verb(" \t", types);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "link type must not be empty");
  // Neither type has a usable outward name, so the list is `(none)` even though both have an
  // inward one.
  auto none = commands::issue::link::resolve_link_verb("x", {type("A", std::nullopt, "in"), type("B", "", "in")});
  EXPECT_EQ(none.error().message(), "link type 'x' not found; available: (none)");
  // The message quotes the text with its blanks, and `b`, shared by two types, is listed once.
  auto twice = commands::issue::link::resolve_link_verb(" x ", {type("A", "b", ""), type("B", "a", ""), type("C", "b", "")});
  EXPECT_EQ(twice.error().message(), "link type ' x ' not found; available: a, b");
}

class IssueLinkTest : public CommandTest {
 protected:
  IssueLinkTest() {
    yt.collection("/api/issueLinkTypes", R"([
      {"name":"Relates","sourceToTarget":"relates to","targetToSource":"relates to","directed":false},
      {"name":"Depend","sourceToTarget":"depends on","targetToSource":"is required for","directed":true}])");
    // An empty body is enough for the command to report success.
    yt.on("POST", "/api/commands", Reply::json(""));
  }

  // The bodies of the posted commands, in order; an empty result means that nothing was changed on
  // the server.
  std::vector<std::string> commands_sent() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("POST", "/api/commands")) out.push_back(r.body);
    return out;
  }
};

TEST_F(IssueLinkTest, LinksAndUnlinksThroughOneCommand) {
  // Without `--type` the verb is `relates to`. Unlinking sends the same phrase with `remove` in
  // front, while the printed line leaves that word out.
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::string line;
  } cases[] = {
      {{"issue", "link", "ABC-1", "ABC-2"}, "relates to ABC-2", "Linked ABC-1 relates to ABC-2.\n"},
      {{"issue", "link", "ABC-1", "ABC-2", "--type", "DEPENDS ON"}, "depends on ABC-2",
       "Linked ABC-1 depends on ABC-2.\n"},
      {{"issue", "unlink", "ABC-1", "ABC-2", "--type", "depends on"}, "remove depends on ABC-2",
       "Unlinked ABC-1 depends on ABC-2.\n"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(commands_sent(),
              std::vector<std::string>{fmt::format(R"({{"query":"{}","issues":[{{"idReadable":"ABC-1"}}]}})", c.command)});
  }
  // The journal was cleared before the last case, so this shows one read of the types per run.
  EXPECT_EQ(targets("GET", "/api/issueLinkTypes"),
            std::vector<std::string>{"/api/issueLinkTypes?fields=name,localizedName,sourceToTarget,targetToSource,"
                                     "directed&$top=100&$skip=0"});
}

TEST_F(IssueLinkTest, JsonDryRunAndQuiet) {
  // `link_type` echoes the argument exactly as typed, blanks included, while `verb` and `command`
  // carry the resolved name. Quiet does not suppress JSON.
  auto json = run({"--dry-run", "-q", "issue", "unlink", "ABC-1", "ABC-2", "--type", "  Is Required FOR ", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"unlink\",\n  \"link_type\": \"  Is Required FOR \",\n"
                      "  \"verb\": \"is required for\",\n  \"command\": \"remove is required for ABC-2\",\n"
                      "  \"target\": \"ABC-2\",\n  \"dry_run\": true,\n  \"ok\": true\n}\n");
  EXPECT_EQ(run({"--dry-run", "issue", "link", "ABC-1", "ABC-2"}).out,
            "DRY-RUN: would link ABC-1 with `relates to ABC-2`.\n");
  EXPECT_EQ(run({"--dry-run", "-q", "issue", "link", "ABC-1", "ABC-2"}).out, "");
  EXPECT_TRUE(commands_sent().empty());
  // The three dry runs each still read the types, because the verb has to be resolved to describe
  // the command.
  EXPECT_EQ(yt.requests("GET", "/api/issueLinkTypes").size(), 3u);

  EXPECT_EQ(run({"-q", "issue", "link", "ABC-1", "ABC-2"}).out, "");
  EXPECT_THAT(run({"-q", "issue", "link", "ABC-1", "ABC-2", "--json"}).out, HasSubstr("\"dry_run\": false,"));
  EXPECT_EQ(commands_sent().size(), 2u);
}

TEST_F(IssueLinkTest, Failures) {
  // An unknown type fails in a dry run too, since resolving comes before the decision not to send.
  auto unknown = run({"--dry-run", "issue", "link", "ABC-1", "ABC-2", "--type", "blocks"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: link type 'blocks' not found; available: depends on, relates to\n");
  // The types are read before the emptiness test.
  auto blank = run({"issue", "link", "ABC-1", "ABC-2", "--type", " "});
  EXPECT_EQ(blank.err, "Error: link type must not be empty\n");
  // One read for each of the two runs above, the blank type included.
  EXPECT_EQ(yt.requests("GET", "/api/issueLinkTypes").size(), 2u);
  EXPECT_TRUE(commands_sent().empty());

  yt.on("POST", "/api/commands", Reply::error(400));
  auto rejected = run({"issue", "link", "ABC-1", "ABC-2"});
  EXPECT_EQ(rejected.status, 1);
  EXPECT_EQ(rejected.out, "");
  // The error names the command that was refused, with the server's answer as its cause.
  EXPECT_THAT(rejected.err, HasSubstr("Error: apply `relates to ABC-2` to ABC-1\n\nCaused by:\n    HTTP 400 from "));

  // If the types cannot be read there is no verb to send, so the command stops with this error.
  yt.on("GET", "/api/issueLinkTypes", Reply::error(403));
  auto unread = run({"issue", "unlink", "ABC-1", "ABC-2"});
  EXPECT_THAT(unread.err,
              HasSubstr("Error: fetch /api/issueLinkTypes to resolve link-type verb\n\nCaused by:\n    HTTP 403 from "));
}

}  // namespace
}  // namespace orvane::testing
