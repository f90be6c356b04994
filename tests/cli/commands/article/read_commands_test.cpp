/*
 * Runs the article list, inspect and pull commands against the fake server and checks their
 * output, their requests and the files they write. A test registers replies on yt, calls run with
 * the command line, then compares the exit status, both output streams and the recorded requests.
 * A reply registered later takes the place of an earlier one for the same path, and several tests
 * rely on that to change the server halfway. Pull tests work in a directory below the temporary
 * home, since the default file name is relative.
 */
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include "article_test.h"
#include "cli/commands/article/frontmatter.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// The start of the target that each list request is expected to have. The tests append the query
// and paging parameters, so the order of the fields and of the parameters matters too.
constexpr std::string_view kListPath =
    "/api/articles?fields=id,idReadable,summary,updated,parentArticle(id,idReadable,summary),"
    "project(id,shortName,name)";

// Builds a JSON array with ids 1-1 up to 1-count. The doubled braces are how fmt writes literal
// ones, and the comma goes before each element but the first.
std::string listing(int count) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) out += fmt::format(R"({}{{"id":"1-{}","summary":"s{}"}})", i > 1 ? "," : "", i, i);
  return out + "]";
}

class ArticleReadTest : public CommandTest {};

// One hundred articles fill the first page exactly, so the command cannot tell that it has them
// all and must ask again with $skip=100. With --top a single request without $skip is enough.
TEST_F(ArticleReadTest, ListSendsTheFiltersAndReadsEveryPage) {
  yt.collection("/api/articles", listing(100));
  // The project filter is sent as "project: {DOC}" in percent encoding. A query of blanks alone is
  // dropped, another one is added after a space, and without a project it is sent with its outer
  // blanks kept. --top 0 is passed on as 0 and not taken for a missing option.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> targets;
  } cases[] = {
      {{}, {"&$top=100&$skip=0", "&$top=100&$skip=100"}},
      {{"--project", "DOC", "-q", "  "}, {"&query=project%3A%20%7BDOC%7D&$top=100&$skip=0",
                                          "&query=project%3A%20%7BDOC%7D&$top=100&$skip=100"}},
      {{"--project", "DOC", "--query", "tag: x", "--top", "5"},
       {"&query=project%3A%20%7BDOC%7D%20tag%3A%20x&$top=5"}},
      {{"-q", " two words ", "--top", "5"}, {"&query=%20two%20words%20&$top=5"}},
      {{"--top", "0"}, {"&$top=0"}},
  };
  for (const auto& c : cases) {
    // The replies stay registered while the record of requests is emptied, so each case sees its
    // own requests alone.
    yt.clear_journal();
    std::vector<std::string> args{"article", "list", "--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (const auto& t : c.targets) expected.push_back(std::string(kListPath) + t);
    // The lists are compared whole, so an extra page, a missing page or a different order fails as
    // well.
    EXPECT_EQ(targets("GET", "/api/articles"), expected) << fmt::format("{}", fmt::join(c.args, " "));
  }
}

TEST_F(ArticleReadTest, ListPrintsATableOrJson) {
  yt.collection("/api/articles",
                R"([{"id":"1-1","idReadable":"KB-1","summary":"Intro","updated":1700000000000,)"
                R"("project":{"id":"0-1","shortName":"KB","name":"Knowledge"},)"
                R"("parentArticle":{"id":"1-0","idReadable":"KB-0","summary":"Root"}},)"
                R"({"id":"1-2","idReadable":"","summary":"Loose","updated":0}])");
  // The second article has an empty idReadable, so its row falls back to the internal id 1-2. A
  // time of 0 is shown as unknown-date, and 1700000000000 milliseconds as 2023-11-14 22:13, which
  // is UTC.
  auto table = run({"article", "list"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out,
            "+------+---------+---------+--------+------------------+\n"
            "| ID   | SUMMARY | PROJECT | PARENT | UPDATED          |\n"
            "+======================================================+\n"
            "| KB-1 | Intro   | KB      | KB-0   | 2023-11-14 22:13 |\n"
            "|------+---------+---------+--------+------------------|\n"
            "| 1-2  | Loose   |         |        | unknown-date     |\n"
            "+------+---------+---------+--------+------------------+\n");
  // Neither flag changes a listing.
  EXPECT_EQ(run({"--quiet", "--dry-run", "article", "list"}).out, table.out);

  // The JSON form has the full set of keys even though the listing never asked for the content: a
  // missing text is empty, a missing object is null and missing tags are an empty array.
  auto json = run({"article", "list", "--json"});
  ASSERT_EQ(json.status, 0);
  EXPECT_THAT(json.out, ::testing::StartsWith("[\n  {\n    \"id\": \"1-1\",\n    \"idReadable\": \"KB-1\",\n"
                                              "    \"summary\": \"Intro\",\n    \"content\": \"\",\n"));
  EXPECT_THAT(json.out, HasSubstr("\"parentArticle\": null,\n    \"project\": null,\n    \"tags\": [],"));

  // An empty listing gives a sentence to a person but a valid empty array to a script.
  yt.collection("/api/articles", "[]");
  EXPECT_EQ(run({"article", "list"}).out, "No articles.\n");
  EXPECT_EQ(run({"article", "list", "--json"}).out, "[]\n");

  // A refused request ends with status 1, and the step that failed comes before the cause.
  yt.on("GET", "/api/articles", Reply::error(403));
  auto failed = run({"article", "list"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, ::testing::StartsWith("Error: list articles\n\nCaused by:\n"));
}

TEST_F(ArticleReadTest, InspectPrintsAReport) {
  ArticleJson a;
  // The mixed line endings check that a carriage return does not reach the output and that the
  // final line feed adds no empty line to the preview.
  a.content = "line 1\r\nline 2\n";
  // Setting extra replaces its default, which held the project, so the project has to be given
  // again here.
  a.extra = R"(,"created":1600000000000,"project":{"id":"0-1","shortName":"KB","name":"Knowledge"},)"
            R"("parentArticle":{"id":"1-0","idReadable":"KB-0","summary":"Root"},)"
            R"("tags":[{"id":"t1","name":"setup"},{"id":"t2","name":"howto"}])";
  yt.on("GET", "/api/articles/KB-1", Reply::json(a.str()));
  auto r = run({"article", "inspect", "KB-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "KB-1: Intro\n"
            "\n"
            "Fields:\n"
            "  Project:     Knowledge (KB)\n"
            "  Parent:      KB-0 (Root)\n"
            "  Updated:     2023-11-14 22:13\n"
            "  Created:     2020-09-13 12:26\n"
            "  Tags:        setup, howto\n"
            "  Internal ID: 1-1\n"
            "\n"
            "Content:\n"
            "  line 1\n"
            "  line 2\n");
  // Inspect asks for more than list does, above all the content, which a listing leaves out.
  EXPECT_EQ(targets("GET", "/api/articles/KB-1"),
            std::vector<std::string>{"/api/articles/KB-1?fields=id,idReadable,summary,content,updated,created,"
                                     "hasChildren,parentArticle(id,idReadable,summary),project(id,shortName,name),"
                                     "tags(id,name),visibility,reporter(login,fullName)"});

  auto json = run({"article", "inspect", "KB-1", "--json", "--full"});
  EXPECT_THAT(json.out, ::testing::StartsWith("{\n  \"id\": \"1-1\",\n"));
  EXPECT_THAT(json.out, HasSubstr("\"tags\": [\n    {\n      \"id\": \"t1\",\n      \"name\": \"setup\"\n    },"));
}

TEST_F(ArticleReadTest, InspectBodyPreview) {
  // Makes the lines l1 to ln, each ended by a line feed, so the number of a line can be read from
  // its text.
  auto numbered = [](int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += fmt::format("l{}\n", i);
    return s;
  };
  // What a record without project, parent, times and tags looks like. Each field keeps its line,
  // with N/A or unknown-date as its value.
  const std::string fields_without_project =
      "  Project:     N/A\n  Parent:      N/A\n  Updated:     unknown-date\n  Created:     unknown-date\n"
      "  Tags:        N/A\n  Internal ID: 1-9\n";
  // The preview shows 20 lines: numbered(20) appears whole, and numbered(21) stops at l20 and
  // reports one more. With --full all 25 appear. An empty line inside the content still gets the
  // two-space indentation.
  struct Case {
    std::string content;
    bool full;
    std::string tail;
  } cases[] = {
      {"", false, "  (empty)\n"},
      {numbered(20), false, "  l19\n  l20\n"},
      {numbered(21), false, "  l20\n  ... (1 more lines, pass --full or `orvane article pull` to read the rest)\n"},
      {numbered(25), true, "  l24\n  l25\n"},
      {"a\n\nb", false, "  a\n  \n  b\n"},
  };
  for (const auto& c : cases) {
    // The empty extra removes the default project, and the empty id_readable makes the title use
    // the internal id 1-9.
    ArticleJson a{.id = "1-9", .id_readable = "", .summary = "Bare", .content = c.content, .updated = 0, .extra = ""};
    yt.on("GET", "/api/articles/1-9", Reply::json(a.str()));
    std::vector<std::string> args{"article", "inspect", "1-9"};
    if (c.full) args.push_back("--full");
    auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::StartsWith("1-9: Bare\n\nFields:\n" + fields_without_project + "\nContent:\n"));
    EXPECT_THAT(r.out, ::testing::EndsWith(c.tail)) << c.content;
    EXPECT_EQ(r.out.find("l21\n") == std::string::npos, !c.full) << c.content;
  }

  // The message repeats the id as it was typed, since no article came back to take a display id
  // from.
  yt.on("GET", "/api/articles/NOPE-1", Reply::error(404));
  auto missing = run({"article", "inspect", "NOPE-1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, ::testing::StartsWith("Error: inspect article NOPE-1\n\nCaused by:\n    HTTP 404"));
}

// The reply is registered for any id, so asking for 1-1 or for DOC-A-12 returns the same article.
// Tests that need another answer register one for the exact path.
class ArticlePullTest : public CommandTest {
 protected:
  ArticlePullTest() {
    // The record is turned into text here, once. Changing article later in a test would alter
    // expected_file() but not what the server sends.
    yt.on("GET", "/api/articles/{id}", Reply::json(article.str()));
  }
  // Only a path: the directory comes into being when InDirectory is constructed with it.
  std::filesystem::path dir() const { return home.path() / "work"; }
  // Builds the file with the same write function that has its own byte tests, so these tests check
  // that the command passes the right record on. The project is spelled out because it must match
  // the default extra of ArticleJson.
  std::string expected_file() const {
    models::Article a;
    a.id = article.id;
    a.idReadable = article.id_readable;
    a.summary = article.summary;
    a.content = article.content;
    a.updated = article.updated;
    a.project = models::ArticleProjectRef{"0-1", "KB", "Knowledge"};
    return *commands::article::frontmatter::write(*commands::article::ArticleFrontmatter::from_article(a),
                                                  article.content);
  }
  // The home helper is given names below the home directory, so the absolute path is made relative
  // first.
  std::string read(const std::filesystem::path& p) const {
    return home.read(std::filesystem::relative(p, home.path()));
  }

  ArticleJson article{.id = "1-1", .id_readable = "DOC-A-12", .content = "# Title\n\nBody\n"};
};

TEST_F(ArticlePullTest, WritesTheFileNamedByTheDisplayId) {
  // Must come before the first run, because a default file name has no directory part. Its
  // destructor puts the former working directory back at the end of the test.
  InDirectory cwd(dir());
  auto r = run({"article", "pull", "1-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Pulled article DOC-A-12 to DOC-A-12.md\n");
  EXPECT_EQ(read(dir() / "DOC-A-12.md"), expected_file());
  // A literal check of some lines, so that the expected file is not judged by the code under test
  // alone.
  EXPECT_THAT(expected_file(), HasSubstr("\nproject: KB\nparent: ''\ntags: []\nupdated: 1700000000000\n"));

  // An existing file is left alone unless --overwrite is given.
  home.write("work/DOC-A-12.md", "mine");
  auto refused = run({"article", "pull", "DOC-A-12"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: DOC-A-12.md already exists; pass --overwrite to replace it\n");
  EXPECT_EQ(read(dir() / "DOC-A-12.md"), "mine");
  // A link to nothing does not count as existing when the link is followed, yet pull must still
  // refuse it, or the write could go through the link to its target.
  std::filesystem::create_symlink("nowhere", dir() / "dangling.md");
  EXPECT_EQ(run({"article", "pull", "1-1", "--out", "dangling.md"}).status, 1);

  // Quiet mode drops the message but not the work, which is why the file is read again.
  auto quiet = run({"-q", "article", "pull", "1-1", "--overwrite"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(read(dir() / "DOC-A-12.md"), expected_file());

  auto out = run({"article", "pull", "1-1", "--out", (dir() / "sub.md").string()});
  EXPECT_EQ(out.out, "Pulled article DOC-A-12 to " + (dir() / "sub.md").string() + "\n");
  EXPECT_EQ(read(dir() / "sub.md"), expected_file());

  // Pull does not create missing directories for --out. The system's own error text becomes the
  // cause.
  auto no_dir = run({"article", "pull", "1-1", "--out", "missing/x.md"});
  EXPECT_EQ(no_dir.status, 1);
  EXPECT_EQ(no_dir.err, "Error: write missing/x.md\n\nCaused by:\n    No such file or directory\n");
}

// A dry run still has to fetch, since the display id in the message comes from the server. The
// file already there causes no refusal, although --overwrite is not given, and its content stays.
TEST_F(ArticlePullTest, DryRunFetchesButWritesNothing) {
  InDirectory cwd(dir());
  home.write("work/DOC-A-12.md", "mine");
  auto r = run({"--dry-run", "article", "pull", "1-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "DRY-RUN: would write article DOC-A-12 to DOC-A-12.md\n");
  EXPECT_EQ(read(dir() / "DOC-A-12.md"), "mine");
  EXPECT_EQ(targets("GET", "/api/articles/1-1").size(), 1u);
  EXPECT_EQ(run({"--dry-run", "-q", "article", "pull", "1-1"}).out, "");

  // The exact path takes precedence over the {id} reply of the fixture. A dry run reports a failed
  // fetch just as a real one does.
  yt.on("GET", "/api/articles/1-1", Reply::error(404));
  auto failed = run({"--dry-run", "article", "pull", "1-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, ::testing::StartsWith("Error: fetch article 1-1\n\nCaused by:\n"));
}

// The default file name comes from the server: an id that would leave the
// working directory is refused, and --out is the way around it.
TEST_F(ArticlePullTest, ServerIdsNeverNameAPathOutsideTheDirectory) {
  // Working one level deeper means that "../escape" would land in dir(), still below the temporary
  // home, where the checks after the loop can look for it.
  InDirectory cwd(dir() / "inner");
  // An absolute path inside the test's own directory, so no other file is at stake.
  const std::string absolute = (dir() / "abs").string();
  // The backslash is refused even where it is an ordinary character in file names. The last id is
  // given its length, 5, because a plain literal would end at the NUL.
  for (std::string id : std::vector<std::string>{"../escape", absolute, "a/b", "..\\win", std::string("nul\0x", 5)}) {
    ArticleJson hostile{.id = "1-1", .id_readable = id};
    // ArticleJson escapes the backslash and the NUL, so the command receives them as part of the
    // id and not as broken JSON.
    yt.on("GET", "/api/articles/1-1", Reply::json(hostile.str()));
    auto r = run({"article", "pull", "1-1"});
    EXPECT_EQ(r.status, 1) << id;
    EXPECT_THAT(r.err, HasSubstr("cannot be used as a file name; pass --out <path>")) << id;
  }
  // An error message alone would not show that nothing was written, so the places the ids point to
  // and the working directory itself are checked too.
  EXPECT_FALSE(std::filesystem::exists(dir() / "escape.md"));
  EXPECT_FALSE(std::filesystem::exists(absolute + ".md"));
  EXPECT_TRUE(std::filesystem::is_empty(dir() / "inner"));

  // Dots alone stay inside: ".." becomes the file "...md".
  ArticleJson dots{.id = "1-1", .id_readable = ".."};
  yt.on("GET", "/api/articles/1-1", Reply::json(dots.str()));
  auto r = run({"article", "pull", "1-1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir() / "inner" / "...md"));

  // With --out the display id plays no part in the file name. --overwrite does no harm when there
  // is nothing to replace.
  auto chosen = run({"article", "pull", "1-1", "--out", "safe.md", "--overwrite"});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
}

}  // namespace
}  // namespace orvane::testing
