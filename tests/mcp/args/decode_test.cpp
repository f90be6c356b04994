// Decoding of tool arguments and the summaries of what was decoded, through
// the by-tool table the server uses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "mcp/args/agile.h"
#include "mcp/args/issues.h"
#include "mcp/catalog.h"

namespace orvane::mcp::tools {
namespace {

using json::Json;

// "" stands for a call without arguments.
Json arguments(const std::string& text) {
  // A default-constructed Json is null in nlohmann, so an empty text hands the decoder null rather
  // than an empty object.
  if (text.empty()) return Json();
  auto v = json::parse(text);
  // An ASSERT cannot be used here because it returns void and this helper returns a value. Bad
  // text is therefore recorded as a failure and decoding goes on with null.
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

// Takes the route by tool name: find the catalog entry, then let its inspect function decode into
// the tool's own record and hand back only the digest (summary and dry_run). Tests that need the
// record's fields call decode_args with the record type instead.
Result<ArgsDigest> decode(const std::string& tool, const std::string& text) {
  const catalog::Tool* t = catalog::find(tool);
  // This only records the failure, so the null check below is still needed before t is
  // dereferenced.
  EXPECT_NE(t, nullptr) << tool;
  // The returned error differs from the messages the refusal table expects, so a misspelled tool
  // name cannot pass there as a correct refusal.
  if (t == nullptr) return fail("no such tool");
  return t->inspect(arguments(text));
}

// Pins the summary text. Entries come in a fixed order and not in the order sent: list_articles
// with top before query still gives "query=a b top=0". An optional member that is absent or null
// is left out, while zero and empty text count as sent, as in "top=0" and "issue_id=". Members
// with unknown names are ignored, and names are matched by case, so "Issue_ID" beside "issue_id"
// changes nothing.
TEST(DecodeTest, AcceptedArgumentsAndTheirSummaries) {
  // Free text such as titles, descriptions, comment bodies and file paths shows up only as a has_
  // or from_ flag, so "secret title" must not appear in the create_issue summary. Values that are
  // printed are not quoted or escaped: a command containing "a=b" is copied as it is, so a summary
  // cannot be split back into members reliably.
  struct Case {
    const char* tool;
    const char* args;
    // What a flag means for empty text depends on the tool. For create_issue, update_issue and
    // create_article an empty string counts as present and gives true, but add_comment and
    // add_work_item report has_text=false and has_description=false for it. Lists differ too:
    // get_issue_timeline prints the number of IDs, while create_board prints the names joined with
    // commas.
    const char* summary;
  } cases[] = {
      // issues
      {"search_issues", "", ""},
      {"search_issues", R"({"query":"project: P State: Open","top":0,"skip":4294967295})",
       "query=project: P State: Open top=0 skip=4294967295"},
      {"get_issue", R"({"issue_id":"P-1","dry_run":true,"Issue_ID":"x","issueId":3})", "issue_id=P-1"},
      {"list_issue_links", R"({"issue_id":""})", "issue_id="},
      {"create_issue",
       R"({"project_short_name":"P","summary":"secret title","description":"","assignee":"jo"})",
       "project=P assignee=jo has_description=true"},
      {"create_issue",
       R"({"project_short_name":"P","summary":"s","description":null,"issue_type":"Bug"})",
       "project=P issue_type=Bug has_description=false"},
      {"update_issue", R"({"issue_id":"P-1","summary":null})",
       "issue_id=P-1 has_summary=false has_description=false"},
      {"update_issue", R"({"issue_id":"P-1","summary":"","description":"d"})",
       "issue_id=P-1 has_summary=true has_description=true"},
      {"delete_issue", R"({"issue_id":"3-22","dry_run":true})", "issue_id=3-22"},
      {"apply_command", R"({"issue_id":"P-1","command":"State Fixed tag a=b"})",
       "issue_id=P-1 command=State Fixed tag a=b"},
      {"clear_issue_field", R"({"issue_id":"P-1","field_name":"Due Date"})",
       "issue_id=P-1 field_name=Due Date"},
      {"set_issue_schedule",
       R"({"issue_id":"P-1","start_date":"not a date","estimation_minutes":90,"due_date_field":"D"})",
       "issue_id=P-1 start_date=not a date estimation_minutes=90"},
      {"get_issue_activities", R"({"issue_id":"P-1","limit":5})", "issue_id=P-1 limit=5"},
      {"get_issue_timeline", "", ""},
      {"get_issue_timeline", R"({"query":null,"issue_ids":null,"minutes_per_day":0})", ""},
      {"get_issue_timeline", R"({"query":"q","issue_ids":[]})", "query=q issue_ids=0"},
      {"get_issue_timeline", R"({"issue_ids":["A-1","A-2"],"minutes_per_day":-480})", "issue_ids=2"},
      {"list_link_types", R"({"anything":[1,{}],"dry_run":null})", ""},
      {"link_issues", R"({"issue_id":"A-1","link_type":"depends on","target_issue_id":"A-2"})",
       "issue_id=A-1 link_type=depends on target_issue_id=A-2"},
      {"get_issue_attachment", R"({"issue_id":"A-1","attachment_id":"8-1","dry_run":true})",
       "issue_id=A-1 attachment_id=8-1"},
      {"delete_issue_attachment", R"({"issue_id":"A-1","attachment_id":"8-1"})",
       "issue_id=A-1 attachment_id=8-1"},
      {"add_issue_attachment", R"({"issue_id":"A-1"})",
       "issue_id=A-1 from_path=false from_content=false"},
      {"add_issue_attachment",
       R"({"issue_id":"A-1","file_path":null,"content":"aGk=","filename":"my file.txt"})",
       "issue_id=A-1 filename=my file.txt from_path=false from_content=true"},
      {"add_issue_attachment", R"({"issue_id":"A-1","file_path":"/home/u/secret.txt","content":""})",
       "issue_id=A-1 from_path=true from_content=true"},
      // agile
      {"list_boards", "", ""},
      {"get_board", R"({"board_name":"Team B","dry_run":true})", "board=Team B"},
      {"list_sprints", R"({"board_name":"Team B"})", "board=Team B"},
      {"delete_board", R"({"board_name":"Team B"})", "board=Team B"},
      {"set_issue_sprint", R"({"issue_id":"A-1","board_name":"B","sprint_name":"S 1"})",
       "issue_id=A-1 board=B sprint=S 1"},
      {"create_board", R"({"name":"B","projects":[]})", "board=B projects="},
      {"create_board", R"({"name":"B","projects":["A","B"],"owner":"me","template":"scrum"})",
       "board=B projects=A,B owner=me template=scrum"},
      {"update_board", R"({"board_name":"B"})",
       "board=B name=false owner=false projects=false column_field=false wip=false "
       "swimlane_field=false estimation_field=false color_coding_field=false backlog=false "
       "visible_for=false updateable_by=false"},
      {"update_board",
       R"({"board_name":"B","no_swimlanes":false,"wip":[],"sprints":null,"swimlane_field":"X",)"
       R"("color_coding_project":true,"color_coding_field":"F","explicit_sprints":true,"name":""})",
       "board=B name=true owner=false projects=false column_field=false wip=true "
       "swimlane_field=true no_swimlanes=false explicit_sprints=true estimation_field=false "
       "color_coding_field=true color_coding_project=true backlog=false visible_for=false "
       "updateable_by=false"},
      // projects
      {"list_projects", "", ""},
      {"get_project", R"({"short_name":" p "})", "short_name= p "},
      {"list_project_team", R"({"short_name":"P"})", "short_name=P all=false"},
      {"list_project_team", R"({"short_name":"P","all":null})", "short_name=P all=false"},
      {"list_project_team", R"({"short_name":"P","all":true})", "short_name=P all=true"},
      {"add_project_team_member", R"({"short_name":"P","user":"u","group":"g"})",
       "short_name=P user=u group=g"},
      {"remove_project_team_member", R"({"short_name":"P","role":"Dev"})", "short_name=P"},
      {"grant_project_role", R"({"short_name":"P","role":"Dev","group":"g"})",
       "short_name=P role=Dev group=g"},
      // articles and comments
      {"list_articles", "", ""},
      {"list_articles", R"({"top":0,"query":"a b"})", "query=a b top=0"},
      {"list_articles", R"({"project_short_name":"P"})", "project=P"},
      {"get_article", R"({"id":"P-A-1","dry_run":true})", "article_id=P-A-1"},
      {"delete_article", R"({"id":"P-A-1","dry_run":true})", "article_id=P-A-1"},
      {"create_article", R"({"project_short_name":"P","summary":"s","content":""})",
       "project=P has_content=true"},
      {"create_article",
       R"({"project_short_name":"P","summary":"s","content":null,"parent_id":"P-A-1"})",
       "project=P parent_id=P-A-1 has_content=false"},
      {"update_article", R"({"id":"P-A-1"})", "article_id=P-A-1 has_summary=false has_content=false"},
      {"add_comment", R"({"issue_id":"A-1","text":""})", "issue_id=A-1 has_text=false"},
      {"add_comment", R"({"issue_id":"A-1","text":"private words"})", "issue_id=A-1 has_text=true"},
      {"list_comments", R"({"issue_id":"A-1"})", "issue_id=A-1"},
      // tags, users, work items, server
      {"list_tags", R"({"unknown":1})", ""},
      {"get_server_version", "", ""},
      {"list_issue_tags", R"({"issue_id":"A-1"})", "issue_id=A-1"},
      {"add_issue_tag", R"({"issue_id":"A-1","tag":"needs review","create":false})",
       "issue_id=A-1 tag=needs review create=false"},
      {"add_issue_tag", R"({"issue_id":"A-1","tag":"t","create":null})", "issue_id=A-1 tag=t"},
      {"remove_issue_tag", R"({"issue_id":"A-1","tag":"6-3"})", "issue_id=A-1 tag=6-3"},
      {"get_current_user", "", ""},
      {"list_users", "", ""},
      {"list_users", R"({"top":0})", "top=0"},
      {"get_user", R"({"login":"jo"})", "login=jo"},
      {"list_work_items", R"({"issue_id":"A-1"})", "issue_id=A-1"},
      {"add_work_item", R"({"issue_id":"A-1","minutes":0,"description":""})",
       "issue_id=A-1 minutes=0 has_description=false"},
      {"add_work_item", R"({"issue_id":"A-1","minutes":4294967295,"description":"work"})",
       "issue_id=A-1 minutes=4294967295 has_description=true"},
      {"delete_work_item", R"({"issue_id":"A-1","work_item_id":"9-1"})",
       "issue_id=A-1 work_item_id=9-1"},
  };
  // Some members are accepted but do not reach the summary. set_issue_schedule leaves out
  // due_date_field, get_issue_timeline leaves out minutes_per_day, and remove_project_team_member
  // prints only the short name when a role is sent. Decoding does not judge meaning either: "not a
  // date" is accepted as a start date.
  for (const auto& c : cases) {
    auto decoded = decode(c.tool, c.args);
    // Stops the whole test at the first refusal, because reading the summary needs a decoded
    // value. The streamed text is evaluated only on failure, which is the one time error() may be
    // asked for.
    ASSERT_TRUE(decoded) << c.tool << " " << c.args << ": " << decoded.error().message();
    EXPECT_EQ(decoded->summary, c.summary) << c.tool << " " << c.args;
  }
}

// Pins the three forms of refusal: a missing member, a value of the wrong type, and an integer out
// of range. Where a member is at fault the message ends with its path, down to the list position:
// ["A",1] fails at `projects[1]`. A root that is a list has no path, and it is refused even for
// list_tags, which needs no arguments.
TEST(DecodeTest, RefusedArgumentsNameWhatIsWrong) {
  // Numbers are judged by how they are written as well as by their value. 10.0 and 1e2 are whole
  // but parse as floating point, so they are an invalid type, while -5 is an integer outside the
  // range and so an invalid value. The upper limit is exact: 4294967296 is refused for minutes,
  // and the table above accepts 4294967295.
  struct Case {
    // The dry_run member is checked even for get_issue_attachment, whose published schema does not
    // offer it: the text "true" is refused there as not being a boolean.
    const char* tool;
    const char* args;
    // Compared as a whole, so a change of wording in the decoder has to be made here too. Null is
    // an invalid type for a required member, not a missing one, although for an optional member it
    // means absent.
    const char* error;
  } cases[] = {
      {"get_issue", "", "missing member `issue_id`"},
      {"get_issue", R"({"issue_id":5})", "invalid type: integer `5`, expected text at `issue_id`"},
      {"create_issue", R"({"project_short_name":"P"})", "missing member `summary`"},
      {"create_issue", R"({"project_short_name":"P","summary":null})",
       "invalid type: null, expected text at `summary`"},
      // A member of the wrong kind is reported before a missing one.
      {"create_issue", R"({"summary":1})", "invalid type: integer `1`, expected text at `summary`"},
      {"create_article", "{}", "missing member `project_short_name`"},
      {"add_work_item", R"({"description":"x"})", "missing member `issue_id`"},
      {"add_work_item", R"({"issue_id":"A","description":"x"})", "missing member `minutes`"},
      {"add_work_item", R"({"issue_id":"A","minutes":-5,"description":"x"})",
       "invalid value: integer `-5`, expected an unsigned 32-bit integer at `minutes`"},
      {"add_work_item", R"({"issue_id":"A","minutes":4294967296,"description":"x"})",
       "invalid value: integer `4294967296`, expected an unsigned 32-bit integer at `minutes`"},
      {"add_work_item", R"({"issue_id":"A","minutes":null,"description":"x"})",
       "invalid type: null, expected an unsigned 32-bit integer at `minutes`"},
      {"add_work_item", R"({"issue_id":"A","minutes":10.0,"description":"x"})",
       "invalid type: floating point `10.0`, expected an unsigned 32-bit integer at `minutes`"},
      {"add_work_item", R"({"issue_id":"A","minutes":"5","description":"x"})",
       "invalid type: string \"5\", expected an unsigned 32-bit integer at `minutes`"},
      {"set_issue_schedule", R"({"issue_id":"A","estimation_minutes":-1})",
       "invalid value: integer `-1`, expected an unsigned 32-bit integer at `estimation_minutes`"},
      {"set_issue_schedule", R"({"issue_id":"A","estimation_minutes":1e2})",
       "invalid type: floating point `100.0`, expected an unsigned 32-bit integer at "
       "`estimation_minutes`"},
      {"search_issues", R"({"top":"10"})",
       "invalid type: string \"10\", expected an unsigned 32-bit integer at `top`"},
      {"get_issue_timeline", R"({"minutes_per_day":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected a 64-bit integer at "
       "`minutes_per_day`"},
      {"get_issue_timeline", R"({"minutes_per_day":1.5})",
       "invalid type: floating point `1.5`, expected a 64-bit integer at `minutes_per_day`"},
      {"get_issue_timeline", R"({"issue_ids":"A-1"})",
       "invalid type: string \"A-1\", expected a list at `issue_ids`"},
      {"create_board", R"({"name":"B","projects":"A"})",
       "invalid type: string \"A\", expected a list at `projects`"},
      {"create_board", R"({"name":"B","projects":["A",1]})",
       "invalid type: integer `1`, expected text at `projects[1]`"},
      {"get_issue_attachment", R"({"issue_id":"A","attachment_id":"1","dry_run":"true"})",
       "invalid type: string \"true\", expected a boolean at `dry_run`"},
      {"get_board", R"({"board_name":"B","dry_run":"yes"})",
       "invalid type: string \"yes\", expected a boolean at `dry_run`"},
      {"link_issues", R"({"issue_id":"A","link_type":"x","target_issueid":"B"})",
       "missing member `target_issue_id`"},
      {"get_article", R"({"article_id":"P-A-1"})", "missing member `id`"},
      {"grant_project_role", R"({"short_name":"P","user":"u"})", "missing member `role`"},
      {"delete_work_item", R"({"issue_id":"A"})", "missing member `work_item_id`"},
      {"list_issue_links", R"({"IssueId":"A"})", "missing member `issue_id`"},
      {"list_tags", "[]", "invalid type: a list, expected an object of arguments"},
      {"get_issue", R"(["P-1"])", "invalid type: a list, expected an object of arguments"},
  };
  for (const auto& c : cases) {
    auto decoded = decode(c.tool, c.args);
    // Guards the error() call below, which is meaningful only when decoding has failed.
    ASSERT_FALSE(decoded) << c.tool << " " << c.args;
    EXPECT_EQ(decoded.error().message(), c.error) << c.tool << " " << c.args;
  }
}

// Looks at the decoded records themselves, since the summaries hide most text and reduce some
// lists to a count. Nothing may be trimmed, sorted or interpreted on the way in.
TEST(DecodeTest, ValuesAreKeptExactlyAsSent) {
  // Inside the raw literal \n is a JSON escape of two characters. Parsing turns it into a real
  // line break, which matches the "\n" of the ordinary literal in the expected record.
  auto create = decode_args<issues::CreateIssueArgs>(
      arguments(R"({"project_short_name":"  p  ","summary":"Line\n  two ","dry_run":true})"));
  ASSERT_TRUE(create);
  // The record is filled by position, so this line depends on the order of its fields: the two
  // required texts, three optional members that were not sent, then dry_run. The outer parentheses
  // keep the macro from splitting its arguments at the commas within the braces.
  EXPECT_EQ(*create, (issues::CreateIssueArgs{"  p  ", "Line\n  two ", std::nullopt, std::nullopt,
                                              std::nullopt, true}));

  // The number is the lowest 64-bit integer. It must be accepted, just as 9223372036854775808, one
  // above the highest, is refused in the test before.
  auto timeline = decode_args<issues::TimelineArgs>(
      arguments(R"({"issue_ids":["B-2","A-1"],"minutes_per_day":-9223372036854775808})"));
  ASSERT_TRUE(timeline);
  // B-2 stays ahead of A-1, which matters because the timeline tool promises to show issues in the
  // order given.
  EXPECT_EQ(timeline->issue_ids, (std::vector<std::string>{"B-2", "A-1"}));
  EXPECT_EQ(timeline->minutes_per_day, INT64_MIN);
  EXPECT_EQ(timeline->query, std::nullopt);

  auto board = decode_args<agile::UpdateBoardArgs>(
      arguments(R"({"board_name":"B","wip":["Doing=:5","Doing=:"],"no_swimlanes":false})"));
  ASSERT_TRUE(board);
  // The limits stay plain text at this stage. Even "Doing=:", with nothing after the colon, passes
  // through unchanged.
  EXPECT_EQ(board->wip, (std::vector<std::string>{"Doing=:5", "Doing=:"}));
  // An optional without a value does not compare equal to false, so this also proves that an
  // explicit false is kept apart from a member that was not sent.
  EXPECT_EQ(board->no_swimlanes, false);
  EXPECT_EQ(board->sprints, std::nullopt);
}

// Absent, null and false must all come out as false in the digest, so that only an explicit true
// asks for a preview.
TEST(DecodeTest, DryRunIsOptionalEverywhere) {
  struct Case {
    const char* args;
    bool requested;
  } cases[] = {
      {R"({"board_name":"B"})", false},
      {R"({"board_name":"B","dry_run":null})", false},
      {R"({"board_name":"B","dry_run":false})", false},
      {R"({"board_name":"B","dry_run":true})", true},
  };
  // The flag is read for get_board just as for delete_board, so both tools run through the same
  // four cases.
  for (const char* tool : {"get_board", "delete_board"}) {
    for (const auto& c : cases) {
      auto decoded = decode(tool, c.args);
      ASSERT_TRUE(decoded) << tool << " " << c.args;
      EXPECT_EQ(decoded->dry_run, c.requested) << tool << " " << c.args;
    }
  }
}

}  // namespace
}  // namespace orvane::mcp::tools
