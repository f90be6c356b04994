/*
 * Exercises reading and writing single custom fields, from argument checks to the type names in
 * the request bodies. Reading turns many value shapes into one line of text or a JSON report.
 * Writing sends one post with a guessed field type, and after an HTTP 400 it may look up the type
 * in the project's settings and post again. The tests therefore count journal entries as well as
 * comparing output, and clear the journal between cases.
 */
#include <gmock/gmock.h>

#include "issue_a_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// Expected target of the set-field, clear-field and set-state writes. Estimation asks for the
// value's presentation instead, so its case spells out its own target.
constexpr std::string_view kEnumPath = "/api/issues/ABC-12?fields=idReadable,customFields(name,value(name))";

// Builds the JSON report of a write. The doubled braces are how fmt prints a literal brace. The
// middle part must bring its own indentation and end with a comma and a line break, or the result
// will not line up with the members that follow.
std::string envelope(std::string_view middle, bool dry_run) {
  return fmt::format("{{\n  \"issue\": \"ABC-12\",\n{}  \"dry_run\": {},\n  \"ok\": true\n}}\n", middle, dry_run);
}

class GetFieldTest : public IssueTest {
 protected:
  GetFieldTest() {
    // One field for each value shape the display has to handle: null, object, lists with and
    // without full names, number, string, an empty presentation, a type that is not a string, and
    // a name that occurs twice.
    yt.on("GET", "/api/issues/{id}", Reply::json(R"({"customFields":[
      {"name":"Empty","value":null},
      {"name":"Assignee","value":{"$type":"User","login":"ann","fullName":"Ann Lee"}},
      {"name":"Watchers","value":[{"fullName":"Bo"},{"login":"x","fullName":""},{"fullName":"Cy"}]},
      {"name":"Logins","value":[{"login":"x"}]},
      {"name":"State","value":{"$type":"StateBundleElement","name":"Open","presentation":""}},
      {"name":"Priority","value":{"$type":7,"name":"m","presentation":"Major"}},
      {"name":"Tags","value":[{"name":"a"},{"name":"b"}]},
      {"name":"Points","value":5},
      {"name":"Text","value":"hello"},
      {"name":"Dup","value":"one"},
      {"name":"Dup","value":"two"}]})"));
  }
};

TEST_F(GetFieldTest, DisplayText) {
  // An object shows its full name or presentation, and an empty presentation falls back to the
  // name, so State gives `Open`. A list joins the full names it finds and skips empty ones, giving
  // `Bo, Cy`. A list without full names is printed as compact JSON. Null becomes an empty line,
  // and of two fields with the same name the first one counts.
  struct Case {
    std::string field, line;
  } cases[] = {
      {"Empty", "\n"},          {"Assignee", "Ann Lee\n"},  {"Watchers", "Bo, Cy\n"},
      {"Logins", "[{\"login\":\"x\"}]\n"}, {"State", "Open\n"}, {"Priority", "Major\n"},
      {"Tags", "[{\"name\":\"a\"},{\"name\":\"b\"}]\n"}, {"Points", "5\n"}, {"Text", "hello\n"},
      {"Dup", "one\n"},
  };
  for (const auto& c : cases) {
    // Reading changes nothing, so a dry run still fetches, and --quiet does not hide the value
    // that was asked for.
    auto r = issue({"get-field", "ABC-12", c.field}, {"--quiet", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line) << c.field;
  }
  // The loop made the same request for every case, so looking at the first one is enough.
  EXPECT_EQ(targets("GET", "/api/issues/ABC-12")[0],
            "/api/issues/ABC-12?fields=customFields(name,value($type,name,presentation,fullName,login,minutes,text))");
}

TEST_F(GetFieldTest, Json) {
  // The type is empty unless the value is an object whose $type is a string, so the number 7 under
  // Priority gives an empty one. A list's value is its compact JSON stored as a string, which is
  // why its quotes are escaped a second time. Two cases give just a fragment, which HasSubstr
  // allows.
  struct Case {
    std::string field, json;
  } cases[] = {
      {"Empty", "{\n  \"field\": \"Empty\",\n  \"value\": null,\n  \"type\": \"\",\n  \"raw\": null\n}\n"},
      {"State",
       "{\n  \"field\": \"State\",\n  \"value\": \"Open\",\n  \"type\": \"StateBundleElement\",\n  \"raw\": {\n"
       "    \"$type\": \"StateBundleElement\",\n    \"name\": \"Open\",\n    \"presentation\": \"\"\n  }\n}\n"},
      {"Priority", "\"type\": \"\",\n"},
      {"Tags", "\"value\": \"[{\\\"name\\\":\\\"a\\\"},{\\\"name\\\":\\\"b\\\"}]\",\n  \"type\": \"\",\n"},
  };
  for (const auto& c : cases) {
    auto r = issue({"get-field", "ABC-12", c.field, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.json)) << c.field;
  }
}

TEST_F(GetFieldTest, NotFoundOrUnreadable) {
  // Field names are matched exactly: a different case or a trailing space is enough to miss
  // `State`, and the error quotes the name as typed.
  for (std::string field : {"state", "State ", ""}) {
    auto r = issue({"get-field", "ABC-12", field});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: custom field '" + field + "' not found on ABC-12\n");
  }
  // A failed request is reported as a failure to fetch, not as a missing field.
  yt.on("GET", "/api/issues/{id}", Reply::error(404));
  auto r = issue({"get-field", "ABC-99", "State"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: fetch custom fields\n\nCaused by:\n    HTTP 404 from "));
}

class FieldWriteTest : public IssueTest {
 protected:
  // An empty object is a sufficient reply, as the status lines are built from the arguments.
  FieldWriteTest() { yt.on("POST", "/api/issues/{id}", Reply::json("{}")); }
};

TEST_F(FieldWriteTest, WritesAndStatusLines) {
  // Separate words are joined with one space, so `Needs Review` needs no quotes. Spaces inside an
  // argument are kept, which explains the double space after the arrow for ` x `. Clearing sends
  // null under the same enum type as setting. An estimation of 90 is sent as the period text `90m`
  // but reported in minutes.
  struct Case {
    std::vector<std::string> args;
    std::string target, body, line;
  } cases[] = {
      {{"set-field", "ABC-12", "Priority", "Needs", "Review"},
       std::string(kEnumPath),
       R"({"customFields":[{"name":"Priority","$type":"SingleEnumIssueCustomField","value":{"name":"Needs Review"}}]})",
       "Priority updated for ABC-12 -> Needs Review.\n"},
      {{"set-field", "ABC-12", "AI Agent", " x "},
       std::string(kEnumPath),
       R"({"customFields":[{"name":"AI Agent","$type":"SingleEnumIssueCustomField","value":{"name":" x "}}]})",
       "AI Agent updated for ABC-12 ->  x .\n"},
      {{"clear-field", "ABC-12", "Due"},
       std::string(kEnumPath),
       R"({"customFields":[{"name":"Due","$type":"SingleEnumIssueCustomField","value":null}]})",
       "Due cleared for ABC-12.\n"},
      {{"set-state", "ABC-12", "In", "Progress"},
       std::string(kEnumPath),
       R"({"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":"In Progress"}}]})",
       "State updated for ABC-12 -> In Progress.\n"},
      {{"set-state", "ABC-12", " Open"},
       std::string(kEnumPath),
       R"({"customFields":[{"name":"State","$type":"StateIssueCustomField","value":{"name":" Open"}}]})",
       "State updated for ABC-12 ->  Open.\n"},
      {{"set-estimation", "ABC-12", "90"},
       "/api/issues/ABC-12?fields=idReadable,customFields(name,value(presentation))",
       R"({"customFields":[{"name":"Estimation","$type":"PeriodIssueCustomField","value":{"presentation":"90m","$type":"PeriodValue"}}]})",
       "Estimation updated for ABC-12 -> 90 minutes.\n"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = issue(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
    EXPECT_EQ(sent(), std::vector<std::string>{"POST " + c.target}) << c.args[0];
    EXPECT_EQ(bodies("POST", "/api/issues/ABC-12"), std::vector<std::string>{c.body}) << c.args[0];
    // This second write comes after the journal checks, so it does not disturb them, and the next
    // case clears it away.
    EXPECT_EQ(issue(c.args, {"--quiet"}).out, "") << c.args[0];
  }
}

TEST_F(FieldWriteTest, EnvelopesAndDryRun) {
  // The estimation case uses 4294967295, the largest value of a 32-bit unsigned integer, to show
  // that it passes through parsing and printing unchanged.
  struct Case {
    std::vector<std::string> args;
    std::string middle, dry_line;
  } cases[] = {
      {{"set-field", "ABC-12", "Priority", "Needs", "Review"},
       "  \"action\": \"set-field\",\n  \"field\": \"Priority\",\n  \"value\": \"Needs Review\",\n",
       "DRY-RUN: would set Priority on ABC-12 to Needs Review.\n"},
      {{"clear-field", "ABC-12", "Due"}, "  \"action\": \"clear-field\",\n  \"field\": \"Due\",\n  \"value\": null,\n",
       "DRY-RUN: would clear Due on ABC-12.\n"},
      {{"set-state", "ABC-12", "Done"}, "  \"action\": \"set-state\",\n  \"state\": \"Done\",\n",
       "DRY-RUN: would set state of ABC-12 to Done.\n"},
      {{"set-estimation", "ABC-12", "4294967295"}, "  \"action\": \"set-estimation\",\n  \"minutes\": 4294967295,\n",
       "DRY-RUN: would set estimation of ABC-12 to 4294967295 minutes.\n"},
  };
  for (const auto& c : cases) {
    auto json = c.args;
    json.push_back("--json");
    yt.clear_journal();
    // JSON output is printed even when quiet, and the write still goes out exactly once.
    EXPECT_EQ(issue(json, {"--quiet"}).out, envelope(c.middle, false)) << c.args[0];
    EXPECT_EQ(yt.journal().size(), 1u) << c.args[0];

    yt.clear_journal();
    EXPECT_EQ(issue(json, {"--dry-run"}).out, envelope(c.middle, true)) << c.args[0];
    // For these commands the envelope also survives a quiet dry run, with dry_run set to true. The
    // plain dry-run line does not.
    EXPECT_EQ(issue(json, {"--dry-run", "--quiet"}).out, envelope(c.middle, true)) << c.args[0];
    EXPECT_EQ(issue(c.args, {"--dry-run"}).out, c.dry_line) << c.args[0];
    EXPECT_EQ(issue(c.args, {"--dry-run", "--quiet"}).out, "") << c.args[0];
    EXPECT_TRUE(yt.journal().empty()) << c.args[0];
  }
}

TEST_F(FieldWriteTest, ArgumentChecks) {
  // When field name and value are both blank the value is reported, so it is checked first. Two
  // blank words joined together are still blank. A tab counts as blank as well. These checks apply
  // in a dry run too.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"set-field", "ABC-12", " ", "  "}, "value is required"},
      {{"set-field", "ABC-12", "Priority", " ", ""}, "value is required"},
      {{"set-field", "ABC-12", "\t", "x"}, "field name is required"},
      {{"clear-field", "ABC-12", " "}, "field name is required"},
      {{"set-state", "ABC-12", " "}, "state value is required"},
      {{"set-state", "ABC-12", ""}, "state value is required"},
      {{"set-estimation", "ABC-12", "0"}, "minutes must be a positive integer"},
  };
  for (const auto& c : cases) {
    auto r = issue(c.args, {"--dry-run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
  // Zero parses as a number and is refused later with status 1. These inputs do not fit an
  // unsigned 32-bit integer at all, the third being one above the maximum, so parsing rejects them
  // with status 2.
  for (std::string bad : {"-5", "1.5", "4294967296", "ten"})
    EXPECT_EQ(issue({"set-estimation", "ABC-12", bad}).status, 2) << bad;
  EXPECT_EQ(issue({"set-state", "ABC-12"}).status, 2);
  EXPECT_EQ(issue({"set-field", "ABC-12", "Priority"}).status, 2);
  EXPECT_TRUE(yt.journal().empty());

  // Zero minutes is refused before the configuration is used.
  home.write("orvane.yml", "url: \ntoken: \n");
  EXPECT_EQ(issue({"set-estimation", "ABC-12", "0"}).err, "Error: minutes must be a positive integer\n");
}

TEST_F(FieldWriteTest, RefusedWritesNameTheStep) {
  yt.on("POST", "/api/issues/{id}", Reply::error(403));
  // The set commands for named fields mention the field and the issue in their error, while state
  // and estimation use fixed wording. A refused write prints no envelope, even with --json.
  struct Case {
    std::vector<std::string> args;
    std::string context;
  } cases[] = {
      {{"set-field", "ABC-12", "Priority", "High", "--json"}, "set Priority on ABC-12"},
      {{"clear-field", "ABC-12", "Due"}, "clear Due on ABC-12"},
      {{"set-state", "ABC-12", "Done"}, "update state"},
      {{"set-estimation", "ABC-12", "5"}, "update estimation"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = issue(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.context + "\n\nCaused by:\n    HTTP 403 from ")) << c.context;
    // Only an HTTP 400 leads to a type lookup.
    EXPECT_EQ(yt.journal().size(), 1u) << c.context;
  }
}

// After an HTTP 400 the project's settings may name the field's real type;
// the write is then repeated once with it.
TEST_F(FieldWriteTest, RetriesOnceWithTheProjectsType) {
  yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"ABC","name":"Alpha"}])");
  // The retry type is the project's type with `Project` replaced by `Issue`:
  // StateProjectCustomField leads to StateIssueCustomField. There is no second write if that
  // equals the type already sent, as for set-state, if the settings do not list the field, as for
  // `Other`, or if the issue id has no hyphen, as for `ABC12`.
  struct Case {
    std::vector<std::string> args;
    std::string project_type;
    std::vector<std::string> types_sent;
    bool ok;
  } cases[] = {
      {{"set-field", "ABC-12", "Priority", "High"}, "StateProjectCustomField",
       {"SingleEnumIssueCustomField", "StateIssueCustomField"}, true},
      {{"clear-field", "ABC-12", "Priority"}, "EnumProjectCustomField",
       {"SingleEnumIssueCustomField", "EnumIssueCustomField"}, true},
      {{"set-state", "ABC-12", "Done"}, "StateProjectCustomField", {"StateIssueCustomField"}, false},
      {{"set-field", "ABC-12", "Priority", "High"}, "SingleEnumProjectCustomField", {"SingleEnumIssueCustomField"},
       false},
      {{"set-field", "ABC-12", "Other", "High"}, "EnumProjectCustomField", {"SingleEnumIssueCustomField"}, false},
      {{"set-field", "ABC12", "Priority", "High"}, "EnumProjectCustomField", {"SingleEnumIssueCustomField"}, false},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    // A second write would succeed, so a case that ends in failure also shows that none was made.
    yt.script("POST", "/api/issues/{id}", {Reply::error(400), Reply::json("{}")});
    // The settings must name the field that is written for the lookup to match. `Other`
    // deliberately gets settings for Priority and so finds nothing.
    const std::string field = c.args[0] == "set-state" ? "State" : "Priority";
    // The unrelated entry comes first, so taking the first entry without comparing names would
    // yield the wrong type.
    yt.on("GET", "/api/admin/projects/{id}/customFields",
          Reply::json(fmt::format(R"([{{"$type":"X","field":{{"name":"Unrelated"}}}},
                                      {{"$type":"{}","field":{{"name":"{}"}}}}])",
                                  c.project_type, field)));
    auto r = issue(c.args);
    EXPECT_EQ(r.status, c.ok ? 0 : 1) << r.err;
    std::vector<std::string> types;
    for (const auto& req : yt.journal()) {
      // The lookup's GET requests are in the journal as well and carry no field type.
      if (req.method != "POST") continue;
      // The marker is 9 characters long, so the type starts at `at + 9` and runs to the next
      // quote. For Priority the marker is at 36, the type starts at 45 and its closing quote is at
      // 71, which gives 71 - 36 - 9 = 26 characters. The first match is the field's own type, as
      // it precedes the value.
      auto at = req.body.find("\"$type\":\"");
      types.push_back(req.body.substr(at + 9, req.body.find('"', at + 9) - at - 9));
    }
    EXPECT_EQ(types, c.types_sent) << c.args[0] << " " << c.project_type;
    if (!c.ok) {
      // Without a retry the user sees the original HTTP 400.
      EXPECT_THAT(r.err, HasSubstr("HTTP 400 from ")) << c.args[0];
    }
  }
}

}  // namespace
}  // namespace orvane::testing
