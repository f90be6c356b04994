/*
 * Runs the article push, create and delete commands and checks their messages, the bodies they
 * send and the state of the file afterwards. Push reads the file, fetches the remote article to
 * compare time and content, posts if something differs, and then rewrites the file from the reply.
 * Create takes project, parent and summary from options, front matter or heading, posts, and
 * writes front matter back. Delete asks on standard input unless told not to. Dry runs must leave
 * the server's journal empty, and the last test covers the command line grammar without a server.
 */
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "article_test.h"
#include "cli/commands/article/frontmatter.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using commands::article::ArticleFrontmatter;
namespace frontmatter = commands::article::frontmatter;

// Unwraps the digest for comparison with the front matter field.
std::string sha(std::string_view text) { return *frontmatter::sha256_hex(text); }

// The server is played by two records: remote answers the GET, stored answers the POST. A POST
// does not change what the next GET returns, so a test that needs this registers the new reply
// itself.
class ArticlePushTest : public CommandTest {
 protected:
  ArticlePushTest() {
    yt.on("GET", "/api/articles/1-1", Reply::json(remote.str()));
    // Unlike the GET reply, which is fixed when the fixture is built, this one is made when the
    // request arrives and would follow a change to stored.
    yt.on("POST", "/api/articles/1-1", [this](const RecordedRequest&) { return Reply::json(stored.str()); });
  }

  // A pulled file of the remote article, its body replaced by `body`.
  std::string pulled(std::string body, std::string summary = "Intro", long long updated = 100) const {
    // The digest is that of the remote content, whatever body is passed in, just as after a pull
    // followed by an edit. Time 100 equals the remote time, so the file is not stale by default.
    // The tag t is unknown to the server, which lets a test see where the tags come from after a
    // push.
    ArticleFrontmatter fm{"1-1", "KB-1", std::move(summary), "KB", "", {"t"}, updated, sha(remote.content)};
    return *frontmatter::write(fm, body);
  }
  // An absolute path, so no change of directory is needed. The messages are expected to repeat it
  // as given.
  std::string file() const { return (home.path() / "a.md").string(); }
  // The bodies of the POST requests, with an empty list meaning that nothing was sent.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("POST", "/api/articles/1-1")) out.push_back(r.body);
    return out;
  }

  // The times differ so that a test can tell which record a value came from: 100 before the push,
  // 200 after it.
  ArticleJson remote{.summary = "Intro", .content = "old\n", .updated = 100};
  ArticleJson stored{.summary = "Intro", .content = "new\n", .updated = 200};
};

TEST_F(ArticlePushTest, SendsTheEditAndRewritesTheFile) {
  home.write("a.md", pulled("new\n"));
  auto r = run({"article", "push", file()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The size is that of the body alone: "new\n" has 4 bytes, front matter not counted.
  EXPECT_EQ(r.out, "Pushed " + file() + " (4 bytes) to KB-1.\n");
  // Only summary and content are sent. The tag, project and parent in the file stay out of the
  // request.
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"summary":"Intro","content":"new\n"})"});
  ASSERT_EQ(yt.requests("POST", "/api/articles/1-1").size(), 1u);
  // The POST asks for the article's fields in return, which gives push the new time and content
  // without a second GET.
  EXPECT_THAT(yt.requests("POST", "/api/articles/1-1")[0].target, HasSubstr("?fields=id,idReadable,summary,content"));
  // The new time and digest matter for the next push: with the old time 100 against the server's
  // 200 the file would be refused as stale.
  auto doc = frontmatter::read(home.read("a.md"));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, "new\n");
  EXPECT_EQ(doc->frontmatter.updated, 200);
  EXPECT_EQ(doc->frontmatter.content_sha256, sha("new\n"));
  EXPECT_EQ(doc->frontmatter.tags, std::vector<std::string>{});  // the server's tags now

  // The server now holds what the file holds: a second push changes nothing.
  yt.on("GET", "/api/articles/1-1", Reply::json(stored.str()));
  yt.clear_journal();
  // With nothing to push, --json still gives the plain sentence, and it names the internal id, not
  // KB-1.
  auto again = run({"article", "push", file(), "--json"});
  EXPECT_EQ(again.out, "No changes to push for 1-1 (" + file() + ").\n");
  EXPECT_TRUE(bodies().empty());
  EXPECT_EQ(run({"-q", "article", "push", file()}).out, "");
}

TEST_F(ArticlePushTest, WhatCountsAsAChange) {
  // Content is compared byte by byte, so a CRLF in place of LF is a change. A different summary
  // alone is enough to send both fields, and an empty summary is sent as empty and not taken for
  // missing.
  struct Case {
    std::string file;
    std::vector<std::string> bodies;
  } cases[] = {
      {pulled("old\n"), {}},
      {pulled("old\n", "Renamed"), {R"({"summary":"Renamed","content":"old\n"})"}},
      {pulled("old\r\n"), {R"({"summary":"Intro","content":"old\r\n"})"}},
      {pulled("old\n", ""), {R"({"summary":"","content":"old\n"})"}},
  };
  for (const auto& c : cases) {
    // A successful push rewrites the file, so each case has to put its own back first. The remote
    // record stays the same for all of them.
    home.write("a.md", c.file);
    yt.clear_journal();
    auto r = run({"article", "push", file()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bodies(), c.bodies) << c.file;
  }
}

TEST_F(ArticlePushTest, RefusesAStaleFile) {
  // Local time 99 is below the remote 100, and that alone leads to the refusal, for the content is
  // the same. Equal times pass, as the other tests show.
  home.write("a.md", pulled("old\n", "Intro", 99));
  auto r = run({"article", "push", file()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: remote article 1-1 was updated after local snapshot (remote: 100, local: 99); pass "
            "--ignore-stale to push anyway\n");
  // A refused push must not touch the file, or the user's edits or the old time could be lost.
  EXPECT_EQ(home.read("a.md"), pulled("old\n", "Intro", 99));
  // With the flag, the unchanged file is then found to need nothing.
  EXPECT_EQ(run({"article", "push", "--ignore-stale", file()}).out, "No changes to push for 1-1 (" + file() + ").\n");

  home.write("a.md", pulled("edited\n", "Intro", 99));
  // --quiet does not silence the JSON result. The time 200 in it comes from the server's reply and
  // not from the file.
  auto forced = run({"article", "push", file(), "--ignore-stale", "--json", "--quiet"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "{\n  \"action\": \"article_push\",\n  \"id\": \"1-1\",\n  \"id_readable\": \"KB-1\",\n"
                        "  \"summary\": \"Intro\",\n  \"updated\": 200,\n  \"file\": \"" +
                            file() + "\",\n  \"ok\": true\n}\n");
  // The journal was not cleared in this test, so the single body also proves that the refused push
  // and the one without changes sent nothing.
  EXPECT_EQ(bodies().size(), 1u);

  // A file without `updated` is stale against any later server time.
  home.write("a.md", "---\nid: 1-1\n---\n\nx");
  // The missing time is read as 0, which is below 100.
  EXPECT_THAT(run({"article", "push", file()}).err, HasSubstr("(remote: 100, local: 0)"));
}

TEST_F(ArticlePushTest, DryRunAsksTheServerNothing) {
  // Without asking the server, the dry run can judge a change only by the digest in the file. That
  // digest belongs to "old\n", so this body counts as unchanged and "new\n" as edited.
  for (auto [body, line] : {std::pair<std::string, std::string>{"old\n", "DRY-RUN: body unchanged for 1-1 (" + file() +
                                                                           "); would skip POST\n"},
                            {"new\n", "DRY-RUN: would POST /api/articles/1-1 with updated content from " + file() +
                                          "\n"}}) {
    home.write("a.md", pulled(body, "Intro", 1));  // stale, which only a request would show
    auto r = run({"--dry-run", "article", "push", file(), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The sentence is the same with --json, as a dry run has no JSON form here.
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(run({"--dry-run", "-q", "article", "push", file()}).out, "");
  }
  // Checked once after all four runs, so a request from any of them would fail the test.
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(ArticlePushTest, Failures) {
  // These cases fail on the file alone. The byte FF is reported as a read error, so the text is
  // checked for UTF-8 before the fences are looked for. A file with front matter but no id is
  // pointed to the create command.
  struct Case {
    std::string content, error;
  } cases[] = {
      {"no front matter", "Error: parse frontmatter in " + file() +
                              "\n\nCaused by:\n    missing opening `---` frontmatter fence; file was not produced by "
                              "`orvane article pull`\n"},
      {"---\nsummary: x\n---\n\nbody",
       "Error: frontmatter is missing `id:`; cannot push without an article id. Use `orvane article create` for new "
       "articles.\n"},
      {"bad \xFF", "Error: read " + file() + "\n\nCaused by:\n    stream did not contain valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    home.write("a.md", c.content);
    auto r = run({"article", "push", file()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.error);
  }
  // A missing file is reported with the same outer message as unreadable text, and only the cause
  // differs.
  EXPECT_EQ(run({"article", "push", (home.path() / "none.md").string()}).err,
            "Error: read " + (home.path() / "none.md").string() + "\n\nCaused by:\n    No such file or directory\n");

  home.write("a.md", pulled("new\n"));
  // First the fetch fails, which stops the push before any POST.
  yt.on("GET", "/api/articles/1-1", Reply::error(404));
  EXPECT_THAT(run({"article", "push", file()}).err,
              ::testing::StartsWith("Error: fetch remote article 1-1 for stale check\n\nCaused by:\n"));
  // The fetch must work again, or the next push would stop there and never reach the failing POST.
  yt.on("GET", "/api/articles/1-1", Reply::json(remote.str()));
  yt.on("POST", "/api/articles/1-1", Reply::error(403));
  EXPECT_THAT(run({"article", "push", file()}).err, ::testing::StartsWith("Error: update article 1-1\n\nCaused by:\n"));
  // After a failed POST the edited file is still as it was, so the push can be repeated.
  EXPECT_EQ(home.read("a.md"), pulled("new\n"));
}

// The file is reached through a link. Replacing the path with a new file would turn the link into
// a regular file and could lose the mode, so the rewrite has to end up in real.md and keep 0640.
TEST_F(ArticlePushTest, RewriteKeepsPermissionsAndLinks) {
  home.write("real.md", pulled("new\n"));
  ::chmod((home.path() / "real.md").c_str(), 0640);
  std::filesystem::create_symlink(home.path() / "real.md", home.path() / "a.md");
  ASSERT_EQ(run({"article", "push", file()}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(home.path() / "a.md"));
  EXPECT_THAT(home.read("real.md"), HasSubstr("updated: 200\n"));
  struct stat st;
  ASSERT_EQ(::stat((home.path() / "real.md").c_str(), &st), 0);
  // The mask keeps the nine permission bits, since st_mode holds the file type as well.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

class ArticleCreateTest : public CommandTest {
 protected:
  ArticleCreateTest() {
    // Create looks the short name DOC up in this list and sends the id 0-1 it finds.
    yt.collection("/api/admin/projects", R"([{"id":"0-1","shortName":"DOC","name":"Docs"}])");
    // Answers with a fixed article whatever summary or project was sent, so the requests
    // themselves have to be checked through bodies().
    yt.on("POST", "/api/articles", [](const RecordedRequest& req) {
      ArticleJson a{.id = "1-7", .id_readable = "DOC-A-7", .summary = "Install guide", .content = "",
                    .updated = 300, .extra = R"(,"project":{"id":"0-1","shortName":"DOC","name":"Docs"})"};
      // The reply's content is a fixed text unless the request's was empty. It can therefore
      // differ from what was sent, which shows whether a value in the file comes from the reply or
      // from the local text.
      a.content = req.body.find("\"content\":\"\"") != std::string::npos ? "" : "# Install guide\n\nSteps.\n";
      return Reply::json(a.str());
    });
  }
  std::string file() const { return (home.path() / "new.md").string(); }
  // The bodies of the create requests alone, without the project lookups.
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : yt.requests("POST", "/api/articles")) out.push_back(r.body);
    return out;
  }
  // The same text as the fixed content in the reply, so sha(kBody) is the digest of what the
  // server says it stored.
  static constexpr std::string_view kBody = "# Install guide\n\nSteps.\n";
};

TEST_F(ArticleCreateTest, CreatesFromAPlainMarkdownFile) {
  // The heading comes after an empty line and has blanks around it. The summary is trimmed to
  // "Install guide", while the content is sent exactly as it stands.
  home.write("new.md", "\n  # Install guide  \n\nSteps.\n");
  auto r = run({"article", "create", file(), "--project", "DOC"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Created article DOC-A-7: Install guide (frontmatter written back to " + file() + ")\n");
  EXPECT_EQ(bodies(), std::vector<std::string>{R"({"project":{"id":"0-1"},"summary":"Install guide",)"
                                               R"("content":"\n  # Install guide  \n\nSteps.\n"})"});
  auto doc = frontmatter::read(home.read("new.md"));
  ASSERT_TRUE(doc) << doc.error().to_string();
  // The local text stays as the body, even though the reply has no leading line feed or blanks.
  EXPECT_EQ(doc->body, "\n  # Install guide  \n\nSteps.\n");
  // The digest is taken from the reply's content and not from the body kept in the file. The
  // project is the short name DOC although the request sent its id.
  EXPECT_EQ(doc->frontmatter, (ArticleFrontmatter{"1-7", "DOC-A-7", "Install guide", "DOC", "", {}, 300, sha(kBody)}));
}

TEST_F(ArticleCreateTest, FrontMatterAndOptionsChooseProjectParentSummary) {
  const std::string pulled = "---\nid: '9-9'\nsummary: From file\nproject: DOC\nparent: 5-5\n---\n\n" +
                             std::string(kBody);
  // An option wins over the front matter, and its value is sent untrimmed, as " Given " shows. A
  // summary of blanks counts as missing in both places, so the third case goes on to the heading
  // H1. An empty parent leaves parentArticle out of the request.
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string body;
  } cases[] = {
      {pulled, {}, R"({"project":{"id":"0-1"},"summary":"From file","content":"# Install guide\n\nSteps.\n",)"
                   R"("parentArticle":{"id":"5-5"}})"},
      {pulled, {"--summary", " Given ", "--parent", "6-6", "--project", "DOC"},
       R"({"project":{"id":"0-1"},"summary":" Given ","content":"# Install guide\n\nSteps.\n",)"
       R"("parentArticle":{"id":"6-6"}})"},
      {"---\nsummary: '  '\nproject: DOC\nparent: ''\n---\n\n# H1\n", {"--summary", " ", "--parent", ""},
       R"({"project":{"id":"0-1"},"summary":"H1","content":"# H1\n"})"},
  };
  for (const auto& c : cases) {
    // Each successful create writes front matter into the file, so the content has to be set anew
    // for every case.
    home.write("new.md", c.content);
    yt.clear_journal();
    std::vector<std::string> args{"article", "create", file()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bodies(), std::vector<std::string>{c.body});
  }
  // The id in a pulled file is replaced by the new article's.
  EXPECT_THAT(home.read("new.md"), HasSubstr("---\nid: '1-7'\nid_readable: DOC-A-7\n"));

  home.write("new.md", "# Install guide\n");
  // As with push, the JSON result is printed even with -q.
  auto json = run({"-q", "article", "create", file(), "--project", "DOC", "--json"});
  EXPECT_EQ(json.out, "{\n  \"action\": \"article_create\",\n  \"id\": \"1-7\",\n  \"id_readable\": \"DOC-A-7\",\n"
                      "  \"summary\": \"Install guide\",\n  \"project\": \"DOC\",\n  \"file\": \"" +
                          file() + "\",\n  \"ok\": true\n}\n");
}

// The project name is not looked up in a dry run, since even that would need a request. The output
// therefore shows the name DOC and not its id, and the file gets no front matter.
TEST_F(ArticleCreateTest, DryRunSendsNothing) {
  home.write("new.md", std::string(kBody));
  auto r = run({"--dry-run", "article", "create", file(), "--project", "DOC", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DRY-RUN: would POST /api/articles for project 'DOC' with summary 'Install guide'\n");
  EXPECT_EQ(run({"-q", "--dry-run", "article", "create", file(), "--project", "DOC"}).out, "");
  EXPECT_TRUE(yt.journal().empty());
  EXPECT_EQ(home.read("new.md"), kBody);
}

TEST_F(ArticleCreateTest, Failures) {
  std::string late_heading(50, '\n');
  late_heading += "# Too late\n";
  const std::string no_summary =
      "Error: article summary is required: pass --summary, set `summary:` in the file's frontmatter, or start the "
      "body with a `# Heading` line\n";
  // The last field is the number of requests the failure may cost. An empty project counts as
  // missing, and a single blank passes that check but is refused by the create step, still without
  // a request. NOPE needs one, the project lookup. A deeper heading, a # without a blank after it
  // and a # with no text give no summary. Text that opens with --- after empty lines is taken for
  // misplaced front matter and not for a body.
  struct Case {
    std::string content;
    std::vector<std::string> args;
    std::string error;
    std::size_t requests;
  } cases[] = {
      {"# T\n", {}, "Error: project short name is required: pass --project or set `project:` in the file's "
                    "frontmatter\n", 0},
      {"# T\n", {"--project", ""}, "Error: project short name is required", 0},
      {late_heading, {"--project", "DOC"}, no_summary, 0},
      {"## Only a sub-heading\n#NoSpace\n#   \n", {"--project", "DOC"}, no_summary, 0},
      {"\n\n  ---\nid: x\n", {"--project", "DOC"},
       "Error: parse frontmatter in " + file() + "\n\nCaused by:\n    missing opening `---` frontmatter fence", 0},
      {"# T\n", {"--project", " "}, "Error: create article\n\nCaused by:\n    project short name is required\n", 0},
      {"# T\n", {"--project", "NOPE"}, "Error: create article\n\nCaused by:\n    project 'NOPE' not found\n", 1},
  };
  for (const auto& c : cases) {
    home.write("new.md", c.content);
    yt.clear_journal();
    std::vector<std::string> args{"article", "create", file()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << c.error;
    EXPECT_THAT(r.err, ::testing::StartsWith(c.error));
    EXPECT_EQ(yt.journal().size(), c.requests) << c.error;
    // A failed create leaves the file untouched, so no front matter claims an article that was not
    // made.
    EXPECT_EQ(home.read("new.md"), c.content);
  }
  // A late heading still counts when the summary is given.
  home.write("new.md", late_heading);
  // With --summary the heading is not needed, so the same file is accepted.
  EXPECT_EQ(run({"article", "create", file(), "--project", "DOC", "--summary", "S"}).status, 0);
}

class ArticleDeleteTest : public CommandTest {
 protected:
  ArticleDeleteTest() { yt.on("DELETE", "/api/articles/{id}", Reply::json("", 200)); }
  // Delete reads an answer, so this helper feeds text to standard input. It starts the runner
  // itself and therefore has to pass the configuration path too, placed before the command because
  // it is a global option.
  CliResult del(std::vector<std::string> args, std::string input) const {
    args.insert(args.begin(), {"--config", config_path()});
    return CliRunner().home(home.path()).input(std::move(input)).run(args);
  }
};

// Blanks around the answer and its case do not matter, and y or yes confirms with or without a
// line end. Other answers, an empty line and the end of input all mean no, so a script without
// input deletes nothing. Declining is not an error and ends with status 0.
TEST_F(ArticleDeleteTest, AsksFirst) {
  struct Case {
    std::string answer;
    bool deletes;
  } cases[] = {{"y\n", true}, {"  YES \n", true}, {"Y", true}, {"n\n", false}, {"\n", false}, {"", false},
               {"yep\n", false}};
  for (const auto& c : cases) {
    yt.clear_journal();
    auto r = del({"article", "delete", "KB-1"}, c.answer);
    ASSERT_EQ(r.status, 0) << r.err;
    // The prompt has no line end, and the answer from standard input is not echoed, so the result
    // follows on the same line.
    EXPECT_EQ(r.out, "Delete article KB-1? [y/N] " + std::string(c.deletes ? "Deleted article KB-1.\n" : "Aborted.\n"))
        << c.answer;
    EXPECT_EQ(yt.requests("DELETE", "/api/articles/KB-1").size(), c.deletes ? 1u : 0u) << c.answer;
  }
  // Quiet mode keeps the prompt, as the user must know what is being asked, and also the word that
  // nothing was deleted. Only the success message goes away.
  EXPECT_EQ(del({"-q", "article", "delete", "KB-1"}, "no\n").out, "Delete article KB-1? [y/N] Aborted.\n");
  EXPECT_EQ(del({"-q", "article", "delete", "KB-1"}, "y\n").out, "Delete article KB-1? [y/N] ");
}

TEST_F(ArticleDeleteTest, YesDryRunAndFailure) {
  // The input is empty, which would mean no if the question were asked. The message shows the id
  // as typed, while the request below has it encoded.
  EXPECT_EQ(del({"article", "delete", "KB 1/2", "-y"}, "").out, "Deleted article KB 1/2.\n");
  // The slash must be sent as %2F, or the id would split into two path segments and name another
  // resource.
  EXPECT_EQ(targets("DELETE", "/api/articles/KB%201%2F2"), std::vector<std::string>{"/api/articles/KB%201%2F2"});
  EXPECT_EQ(del({"article", "delete", "--yes", "KB-1"}, "").out, "Deleted article KB-1.\n");

  yt.clear_journal();
  // There is no prompt in the output although an answer is supplied, so a dry run reports without
  // asking.
  EXPECT_EQ(del({"--dry-run", "article", "delete", "KB-1"}, "y\n").out, "DRY-RUN: would DELETE /api/articles/KB-1\n");
  EXPECT_EQ(del({"--dry-run", "-q", "article", "delete", "KB-1"}, "y\n").out, "");
  EXPECT_TRUE(yt.journal().empty());

  yt.on("DELETE", "/api/articles/{id}", Reply::error(404));
  auto r = del({"article", "delete", "KB-1", "--yes"}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, ::testing::StartsWith("Error: delete article KB-1\n\nCaused by:\n"));
}

// Status 2 stands for a command line that cannot be parsed, status 1 for a command that was
// understood and then failed. The home directory is empty here, so nothing can get as far as a
// server.
TEST(ArticleGrammar, UsageErrorsAndHelp) {
  TempHome home;
  // An empty err matches any text, which leaves the status to be checked. The value 4294967296 is
  // 2 to the power of 32, one more than a 32-bit unsigned number holds. -y and --yes are the same
  // flag, and giving it twice is an error.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"article"}, 2, "Manage YouTrack Knowledge Base articles (pull / edit / push as Markdown)"},
      {{"article", "inspect"}, 2, "ARTICLE_ID"},
      {{"article", "list", "--top", "-1"}, 2, ""},
      {{"article", "list", "--top", "4294967296"}, 2, ""},
      {{"article", "push", ""}, 2, "must not be empty"},
      {{"article", "pull", "X", "--out", ""}, 2, "must not be empty"},
      {{"article", "delete", "X", "-y", "--yes"}, 2, ""},
      {{"article", "move"}, 2, ""},
  };
  for (const auto& c : cases) {
    auto r = CliRunner().home(home.path()).run(c.args);
    EXPECT_EQ(r.status, c.status) << fmt::format("{}", fmt::join(c.args, " "));
    EXPECT_THAT(r.err, HasSubstr(c.err)) << fmt::format("{}", fmt::join(c.args, " "));
  }
  auto help = CliRunner().home(home.path()).run({"article", "push", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("Push even when the remote `updated` is newer than the local snapshot"));
  // Options and the file may come in any order; the configuration is loaded first.
  auto before = CliRunner().home(home.path()).run({"article", "push", "--ignore-stale", "f.md"});
  auto after = CliRunner().home(home.path()).run({"article", "push", "f.md", "--ignore-stale"});
  // Status 1 and not 2 shows that both orders were parsed. The file f.md was never created, yet
  // the error is about the configuration, so that is checked before the file is read.
  EXPECT_EQ(before.status, 1);
  EXPECT_THAT(before.err, HasSubstr("no instance configured"));
  EXPECT_EQ(before.err, after.err);
}

}  // namespace
}  // namespace orvane::testing
