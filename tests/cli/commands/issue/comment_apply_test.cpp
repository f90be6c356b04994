/*
 * Runs the `comment` and `apply` issue commands against a scripted server and checks exit status,
 * printed text and recorded requests. The fixture constructors register a default reply, which a
 * test may replace before its next run. Arguments go to issue() as the command line, then the
 * global options, then the text for standard input. The server's journal keeps growing across
 * runs, so a test that compares exact request lists clears it first.
 */
#include <gmock/gmock.h>

#include "issue_a_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class CommentTest : public IssueTest {
 protected:
  // The reply's text differs from what the tests send, so their expected output has to come from
  // the arguments and not from the server's answer.
  CommentTest() { yt.on("POST", "/api/issues/{id}/comments", Reply::json(R"({"id":"c1","text":"x"})")); }
};

TEST_F(CommentTest, BodyFromWordsFileOrStdin) {
  // A lone newline is the smallest file that still counts as a body: blank text is posted
  // unchanged, and the refusal below is for zero bytes.
  home.write("note.txt", "\n");
  struct Case {
    std::vector<std::string> args;
    std::string input, body;
  } cases[] = {
      {{"Looks", "good", "to", "me"}, "", R"({"text":"Looks good to me"})"},
      {{"   "}, "", R"({"text":"   "})"},
      {{"--comment-file", "-"}, "one\ntwo\n", R"({"text":"one\ntwo\n"})"},
      {{"--comment-file", (home.path() / "note.txt").string()}, "", R"({"text":"\n"})"},
  };
  for (const auto& c : cases) {
    // The body and target lists are compared whole, so requests left from the previous case would
    // make them too long.
    yt.clear_journal();
    std::vector<std::string> args = {"comment", "ABC-12"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = issue(args, {}, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Comment added to ABC-12.\n");
    EXPECT_EQ(targets("POST", "/api/issues/ABC-12/comments"),
              std::vector<std::string>{"/api/issues/ABC-12/comments?fields=id,text"});
    EXPECT_EQ(bodies("POST", "/api/issues/ABC-12/comments"), std::vector<std::string>{c.body});
  }
}

TEST_F(CommentTest, EmptyBodyIsRefused) {
  home.write("empty.txt", "");
  // Three ways to end up with no text: no words, an empty file, and standard input with nothing in
  // it. The first element spells out its type so that the element type of the braced list can be
  // deduced.
  for (std::vector<std::string> extra :
       {std::vector<std::string>{}, {"--comment-file", (home.path() / "empty.txt").string()}, {"--comment-file", "-"}}) {
    std::vector<std::string> args = {"comment", "ABC-12"};
    args.insert(args.end(), extra.begin(), extra.end());
    // The refusal also holds in a dry run, so the text is checked before the dry-run line would be
    // printed.
    auto r = issue(args, {"--dry-run"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: comment text is required: pass it positionally or via --comment-file\n");
  }
  // Words together with --comment-file is a usage error with status 2, while missing text gives
  // status 1.
  EXPECT_EQ(issue({"comment", "ABC-12", "hi", "--comment-file", "-"}).status, 2);
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(CommentTest, JsonDryRunAndQuiet) {
  // The envelopes of a real and a dry run differ in the dry_run value alone. The line break in the
  // text appears as an escaped \n, as JSON requires.
  auto envelope = [](std::string_view dry_run) {
    return "{\n  \"issue\": \"ABC-12\",\n  \"action\": \"comment\",\n  \"text\": \"hi\\nthere\",\n  \"dry_run\": " +
           std::string(dry_run) + ",\n  \"ok\": true\n}\n";
  };
  // --quiet does not silence --json output.
  EXPECT_EQ(issue({"comment", "ABC-12", "--comment-file", "-", "--json"}, {"--quiet"}, "hi\nthere").out,
            envelope("false"));
  EXPECT_EQ(yt.requests("POST", "/api/issues/ABC-12/comments").size(), 1u);

  yt.clear_journal();
  EXPECT_EQ(issue({"comment", "ABC-12", "--comment-file", "-", "--json"}, {"--dry-run"}, "hi\nthere").out,
            envelope("true"));
  // Without --json the text is printed raw, so its line break splits the dry-run message over two
  // lines.
  EXPECT_EQ(issue({"comment", "ABC-12", "--comment-file", "-"}, {"--dry-run"}, "hi\nthere").out,
            "DRY-RUN: would POST a comment to ABC-12: hi\nthere\n");
  EXPECT_EQ(issue({"comment", "ABC-12", "hi"}, {"--dry-run", "--quiet"}).out, "");
  EXPECT_EQ(issue({"comment", "ABC-12", "hi"}, {"--quiet"}).out, "");
  // The journal was cleared before the dry runs, so the single request is from the quiet run just
  // above.
  EXPECT_EQ(yt.requests("POST", "/api/issues/ABC-12/comments").size(), 1u);
}

TEST_F(CommentTest, RefusedWrite) {
  yt.on("POST", "/api/issues/{id}/comments", Reply::error(403));
  auto r = issue({"comment", "ABC-12", "hi", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: add comment\n\nCaused by:\n    HTTP 403 from "));
  EXPECT_EQ(r.out, "");
}

class ApplyTest : public IssueTest {
 protected:
  // An empty reply body is enough for success, so `apply` must not depend on parsing the answer.
  ApplyTest() { yt.on("POST", "/api/commands", Reply::json("")); }
};

TEST_F(ApplyTest, OneRequestForAllIssues) {
  auto r = issue({"apply", "ABC-1", "ABC-2", "-c", "state In Progress"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Applied `state In Progress` to ABC-1, ABC-2.\n");
  EXPECT_EQ(bodies("POST", "/api/commands"),
            std::vector<std::string>{
                R"({"query":"state In Progress","issues":[{"idReadable":"ABC-1"},{"idReadable":"ABC-2"}]})"});
  EXPECT_EQ(issue({"apply", "ABC-1", "--command", " tag wip"}, {"--quiet"}).out, "");
  // The journal still holds the first run's request, hence back(). The leading space of the
  // command string is sent as typed.
  EXPECT_EQ(bodies("POST", "/api/commands").back(), R"({"query":" tag wip","issues":[{"idReadable":"ABC-1"}]})");

  yt.on("POST", "/api/commands", Reply::error(400));
  auto refused = issue({"apply", "ABC-1", "-c", "bogus"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("Error: apply `bogus`\n\nCaused by:\n    HTTP 400 from "));
  EXPECT_EQ(refused.out, "");
}

TEST_F(ApplyTest, ArgumentErrors) {
  // A blank command string passes argument parsing and is refused afterwards with status 1. A
  // missing issue or a missing option fails in parsing with status 2.
  auto blank = issue({"apply", "ABC-1", "-c", "  "});
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.err, "Error: --command is required\n");
  EXPECT_EQ(issue({"apply", "-c", "state Done"}).status, 2);
  EXPECT_EQ(issue({"apply", "ABC-1"}).status, 2);
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ApplyTest, DryRunShowsYouTrackParse) {
  // The descriptions arrive with HTML markup and are printed without it: `Set <b>State</b> to
  // <i>Done</i>>` becomes `Set State to Done`, with the stray closing bracket gone too. The error
  // flag selects the `ERROR:` prefix over `would:`, yet the run still exits with 0.
  struct Case {
    std::string reply, lines;
  } cases[] = {
      {R"({"commands":[{"description":"Set <b>State</b> to <i>Done</i>>","error":false,"delete":false},
                       {"description":"Unknown command <u>x</u>","error":true,"delete":false}]})",
       "  would: Set State to Done\n  ERROR: Unknown command x\n"},
      {R"({"commands":[]})", "  YouTrack parsed no commands from that string.\n"},
  };
  for (const auto& c : cases) {
    yt.clear_journal();
    yt.on("POST", "/api/commands/assist", Reply::json(c.reply));
    auto r = issue({"apply", "ABC-1", "-c", "state Done x"}, {"--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "DRY-RUN: would POST /api/commands with `state Done x` on 1 issue(s): ABC-1\n" + c.lines);
    // sent() covers the whole journal, so this also proves that the command itself was not posted.
    EXPECT_EQ(sent(), std::vector<std::string>{
                          "POST /api/commands/assist?fields=commands(description,error,delete),comment"});
    EXPECT_EQ(bodies("POST", "/api/commands/assist"),
              std::vector<std::string>{R"({"query":"state Done x","issues":[{"idReadable":"ABC-1"}]})"});
  }

  // Quiet: the parse request still goes out, and its failure still counts.
  yt.clear_journal();
  EXPECT_EQ(issue({"apply", "ABC-1", "-c", "x"}, {"--dry-run", "--quiet"}).out, "");
  EXPECT_EQ(yt.requests("POST", "/api/commands/assist").size(), 1u);
  yt.on("POST", "/api/commands/assist", Reply::error(500));
  auto failed = issue({"apply", "ABC-1", "-c", "x"}, {"--dry-run", "--quiet"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: parse `x`\n\nCaused by:\n    HTTP 500 from "));
  // The assist requests are in the journal at this point, so the empty result relies on requests()
  // not treating the path as a prefix.
  EXPECT_TRUE(yt.requests("POST", "/api/commands").empty());
}

}  // namespace
}  // namespace orvane::testing
