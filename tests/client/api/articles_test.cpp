/*
 * Runs the article calls against a fake YouTrack and compares the requests it journals with the
 * expected ones, down to their order and percent-encoding. A test first registers the replies,
 * then makes the call, then checks both the returned value or error and the journal. Table-driven
 * tests build a new fake for each row, so a row's journal holds only its own requests. Failing
 * rows check the journal too, because how far a call got before it gave up is part of what is
 * pinned here.
 */
#include "client/api/articles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/fake_client.h"
#include "support/fake_youtrack.h"

namespace orvane::api {
namespace {

using orvane::testing::fake_client;
using orvane::testing::FakeYouTrack;
using orvane::testing::Reply;

// Flattens the journal to "METHOD target" strings, so that one vector comparison covers the
// number, order and encoding of requests. Bodies are left out; tests that care about them read the
// journal directly.
std::vector<std::string> sent(const FakeYouTrack& yt) {
  std::vector<std::string> out;
  for (const auto& r : yt.journal()) out.push_back(r.method + " " + r.target);
  return out;
}

// Builds a JSON array of articles numbered from 0, so a count of 2 gives ids 9-0 and 9-1, and a
// count of 0 gives "[]". The doubled braces are fmt escapes for literal JSON braces, and {0}
// reuses the one index argument.
std::string listed_articles(int count) {
  std::vector<std::string> items;
  for (int i = 0; i < count; ++i)
    items.push_back(fmt::format(R"({{"id":"9-{0}","idReadable":"KB-A-{0}","summary":"a{0}","updated":{0},)"
                                R"("parentArticle":null,"project":{{"id":"0-5","shortName":"KB","name":"Docs"}}}})",
                                i));
  return fmt::format("[{}]", fmt::join(items, ","));
}

// The two short names differ only in letter case, so a lookup that ignored case could not tell 0-5
// from 0-6.
constexpr const char* kProjects =
    R"([{"id":"0-5","shortName":"DOCS","name":"Docs"},{"id":"0-6","shortName":"docs","name":"Other"}])";

TEST(ArticlesTest, Projections) {
  // Pins the length of both field lists: an edit that makes either longer or shorter must update
  // the number here.
  EXPECT_EQ(ARTICLE_FIELDS.size(), 171u);
  EXPECT_EQ(ARTICLE_LIST_FIELDS.size(), 93u);
}

// The project becomes a braced search term, and the query follows it after one space. A query of
// blanks only is dropped, but other queries keep their own blanks: " x " after DOCS gives
// "%20%20x%20", one separator plus the blanks as given.
TEST(ArticlesTest, ListArticlesQueryAndPaging) {
  const std::string base = fmt::format("GET /api/articles?fields={}", ARTICLE_LIST_FIELDS);
  struct Case {
    std::optional<std::string_view> project, query;
    // Without a maximum the list is read in pages of 100: 150 stored articles take a request at
    // $skip=0 and one at $skip=100, and the short second page ends the loop. With a maximum a
    // single request carries it as $top and has no $skip.
    std::optional<std::uint32_t> max;
    int stored;
    std::vector<std::string> targets;  // after the base
    std::size_t count;
  } cases[] = {
      {"DOCS", "release notes", std::nullopt, 2,
       {"&query=project%3A%20%7BDOCS%7D%20release%20notes&$top=100&$skip=0"}, 2},
      {"DOCS", " \t ", std::nullopt, 0, {"&query=project%3A%20%7BDOCS%7D&$top=100&$skip=0"}, 0},
      {"DOCS", " x ", std::nullopt, 0, {"&query=project%3A%20%7BDOCS%7D%20%20x%20&$top=100&$skip=0"}, 0},
      {"DOCS", std::nullopt, std::nullopt, 0, {"&query=project%3A%20%7BDOCS%7D&$top=100&$skip=0"}, 0},
      {std::nullopt, " a/b", std::nullopt, 0, {"&query=%20a%2Fb&$top=100&$skip=0"}, 0},
      {std::nullopt, "", std::nullopt, 0, {"&$top=100&$skip=0"}, 0},
      {std::nullopt, std::nullopt, std::nullopt, 150, {"&$top=100&$skip=0", "&$top=100&$skip=100"}, 150},
      {std::nullopt, std::nullopt, 5u, 7, {"&$top=5"}, 5},
      {"DOCS", "q", 100u, 150, {"&query=project%3A%20%7BDOCS%7D%20q&$top=100"}, 100},
  };
  for (const auto& c : cases) {
    // The first target labels the row, so each row needs at least one.
    SCOPED_TRACE(c.targets.front());
    FakeYouTrack yt;
    yt.collection("/api/articles", listed_articles(c.stored));
    auto articles = list_articles(fake_client(yt), c.project, c.query, c.max);
    ASSERT_TRUE(articles) << articles.error().message();
    EXPECT_EQ(articles->size(), c.count);
    std::vector<std::string> expected;
    for (const auto& t : c.targets) expected.push_back(base + t);
    // Comparing the whole list also catches an extra request, such as a needless third page.
    EXPECT_EQ(sent(yt), expected);
  }
}

TEST(ArticlesTest, AFailingPageFailsTheList) {
  FakeYouTrack yt;
  // The first page is full with 100 articles, which forces a second request, and that one gets the
  // 403. The articles already read are not handed back as a partial result.
  yt.script("GET", "/api/articles", {Reply::json(listed_articles(100)), Reply::error(403)});
  auto articles = list_articles(fake_client(yt), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_FALSE(articles);
  EXPECT_TRUE(articles.error().as_client()->is_status(403));
}

// The slash in the id has to travel as %2F; sent raw, it would start a new path segment and
// address something else.
TEST(ArticlesTest, GetAndDeleteEncodeTheId) {
  FakeYouTrack yt;
  yt.on("GET", "/api/articles/{id}",
        Reply::json(R"({"id":"9-1","idReadable":"KB-A-1","summary":"s","content":"# c","updated":2,"created":1,)"
                    R"("hasChildren":true,"parentArticle":{"id":"9-0","idReadable":"KB-A-0","summary":"p"},)"
                    R"("project":{"id":"0-5","shortName":"KB","name":"Docs"},"tags":[{"id":"6-1","name":"t"}],)"
                    R"("visibility":{"$type":"UnlimitedVisibility"},"reporter":{"login":"ann","fullName":"Ann"}})"));
  yt.on("DELETE", "/api/articles/{id}", Reply::json(""));
  const auto client = fake_client(yt);
  auto article = get_article(client, "KB-A-1/x");
  ASSERT_TRUE(article) << article.error().message();
  EXPECT_EQ(article->content, "# c");
  // Stops the test here if the parent is absent, since the next line dereferences it.
  ASSERT_TRUE(article->parentArticle);
  EXPECT_EQ(article->parentArticle->idReadable, "KB-A-0");
  EXPECT_TRUE(article->hasChildren);
  ASSERT_TRUE(delete_article(client, "KB-A-1/x"));
  EXPECT_EQ(sent(yt), (std::vector<std::string>{fmt::format("GET /api/articles/KB-A-1%2Fx?fields={}", ARTICLE_FIELDS),
                                                "DELETE /api/articles/KB-A-1%2Fx"}));
}

// The caller gives a short name but the body needs the project's id, so the projects are listed
// before the post. The short name must match exactly: "docs" finds 0-6, while " DOCS" is not
// trimmed and finds nothing. The summary is only tested for blankness and goes out as given, and a
// parent id is passed on without a lookup.
TEST(ArticlesTest, CreateArticle) {
  const std::string list_projects =
      "GET /api/admin/projects?fields=id,shortName,name,description,archived,leader(id,login,fullName,email,banned)"
      "&$top=100&$skip=0";
  const std::string post = fmt::format("POST /api/articles?fields={}", ARTICLE_FIELDS);
  struct Case {
    const char* name;
    const char* project;
    const char* summary;
    const char* content;
    std::optional<std::string_view> parent;
    // Blank input is refused before any request, with the project checked ahead of the summary. An
    // unknown project costs the one listing and no post.
    std::vector<std::string> requests;
    const char* body;   // nullptr: fails
    const char* error;
  } cases[] = {
      {"no parent", "DOCS", " Notes ", "", std::nullopt, {list_projects, post},
       R"({"project":{"id":"0-5"},"summary":" Notes ","content":""})", nullptr},
      {"empty parent", "docs", "n", "c\n", "", {list_projects, post},
       R"({"project":{"id":"0-6"},"summary":"n","content":"c\n"})", nullptr},
      {"with parent", "DOCS", "n", "c", "KB-A-1", {list_projects, post},
       R"({"project":{"id":"0-5"},"summary":"n","content":"c","parentArticle":{"id":"KB-A-1"}})", nullptr},
      {"blank project and summary", "  ", " ", "c", std::nullopt, {}, nullptr, "project short name is required"},
      {"blank summary", "DOCS", "\t", "c", std::nullopt, {}, nullptr, "article summary is required"},
      {"unknown project", " DOCS", "n", "c", std::nullopt, {list_projects}, nullptr, "project ' DOCS' not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeYouTrack yt;
    yt.collection("/api/admin/projects", kProjects);
    yt.on("POST", "/api/articles", Reply::json(R"({"id":"9-7","idReadable":"KB-A-7","summary":"n","content":"c"})"));
    auto article = create_article(fake_client(yt), c.project, c.summary, c.content, c.parent);
    EXPECT_EQ(sent(yt), c.requests);
    if (c.body != nullptr) {
      ASSERT_TRUE(article) << article.error().message();
      EXPECT_EQ(article->idReadable, "KB-A-7");
      // The post is the last request, and its body is compared as text, so the order of the
      // members counts as well.
      EXPECT_EQ(yt.journal().back().body, c.body);
    } else {
      ASSERT_FALSE(article);
      // A bad argument is reported as an invalid-input error, even when it took a request to find
      // out.
      ASSERT_NE(article.error().as_invalid(), nullptr);
      EXPECT_EQ(article.error().message(), c.error);
    }
  }
}

// An absent member is left out of the body, while a given but empty one is still sent, so callers
// can tell "keep" from "set to empty".
TEST(ArticlesTest, UpdateArticleSendsTheGivenMembers) {
  struct Case {
    std::optional<std::string_view> summary, content;
    const char* body;  // nullptr: fails before any request
  } cases[] = {
      {std::nullopt, "", R"({"content":""})"},
      {"", std::nullopt, R"({"summary":""})"},
      {" s ", "c", R"({"summary":" s ","content":"c"})"},
      {std::nullopt, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body ? c.body : "nothing");
    FakeYouTrack yt;
    yt.on("POST", "/api/articles/{id}", Reply::json(R"({"id":"9-1","idReadable":"KB-A-1","summary":"s"})"));
    auto article = update_article(fake_client(yt), "KB-A-1", c.summary, c.content);
    if (c.body != nullptr) {
      ASSERT_TRUE(article) << article.error().message();
      EXPECT_EQ(article->summary, "s");
      EXPECT_EQ(sent(yt), std::vector<std::string>{fmt::format("POST /api/articles/KB-A-1?fields={}", ARTICLE_FIELDS)});
      EXPECT_EQ(yt.journal()[0].body, c.body);
    } else {
      ASSERT_FALSE(article);
      EXPECT_EQ(article.error().message(), "nothing to update: pass at least one of summary, content");
      EXPECT_TRUE(yt.journal().empty());
    }
  }
}

}  // namespace
}  // namespace orvane::api
