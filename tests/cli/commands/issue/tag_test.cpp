/*
 * Runs issue tag list, add and remove against a fake YouTrack server and checks output, exit
 * status and the requests sent. The fixture holds four visible tags, two of them sharing a name,
 * and answers attachments and creations; the tags attached to an issue are set by each test that
 * needs them. Adding looks the name up among the visible tags, may create the tag, then attaches
 * it by id. Removing reads the attached tags, deletes by id and reads again to confirm, so the
 * replies to successive reads matter.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>

#include "../fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class IssueTagTest : public CommandTest {
 protected:
  IssueTagTest() {
    yt.collection("/api/tags", R"([{"id":"t1","name":"Backend"},{"id":"t2","name":"backend-api"},
                                    {"id":"t3","name":"Dup"},{"id":"t4","name":"Dup"}])");
    // The body decides the answer: exactly {"id":"t1"} yields Backend, anything else yields t9
    // with a name that no test types. That makes it visible whether a message uses the server's
    // name or the typed one.
    yt.on("POST", "/api/issues/{id}/tags", [](const RecordedRequest& r) {
      return Reply::json(r.body == R"({"id":"t1"})" ? R"({"id":"t1","name":"Backend"})"
                                                    : R"({"id":"t9","name":"server-name"})");
    });
    yt.on("POST", "/api/tags", Reply::json(R"({"id":"t9","name":"backend"})"));
  }

  // Gives the same answer to each read until it is replaced, so a tag listed here still looks
  // attached after a successful DELETE.
  void attached(std::string json) { yt.on("GET", "/api/issues/{id}/tags", Reply::json(std::move(json))); }
};

// Listing only reads, so --dry-run and -q leave its output alone, even the plain "No tags"
// sentence.
TEST_F(IssueTagTest, ListPrintsTableTextOrJsonWhateverTheFlags) {
  attached("[]");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"issue", "tag", "list", "A B/1"}, "No tags on A B/1.\n"},
      {{"-q", "issue", "tag", "list", "A B/1", "--json"}, "[]\n"},
      {{"--dry-run", "-q", "issue", "tag", "list", "A B/1"}, "No tags on A B/1.\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
  // The id is percent-encoded as one path segment, space to %20 and slash to %2F, while messages
  // show it as typed.
  EXPECT_EQ(targets("GET", "/api/issues/A%20B%2F1/tags").front(),
            "/api/issues/A%20B%2F1/tags?fields=id,name&$top=100&$skip=0");

  // The second tag has no name; it must still be listed, with an empty cell in the table and an
  // empty string in the JSON.
  attached(R"([{"id":"t1","name":"Backend"},{"id":"t3"}])");
  auto table = run({"-q", "issue", "tag", "list", "ABC-1"});
  EXPECT_EQ(table.out,
            "+---------+----+\n"
            "| TAG     | ID |\n"
            "+==============+\n"
            "| Backend | t1 |\n"
            "|---------+----|\n"
            "|         | t3 |\n"
            "+---------+----+\n");
  auto json = run({"issue", "tag", "list", "ABC-1", "--json"});
  EXPECT_EQ(json.out, "[\n  {\n    \"id\": \"t1\",\n    \"name\": \"Backend\"\n  },\n  {\n    \"id\": \"t3\",\n"
                      "    \"name\": \"\"\n  }\n]\n");

  yt.on("GET", "/api/issues/{id}/tags", Reply::error(404));
  auto failed = run({"issue", "tag", "list", "NOPE-1"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: list tags on NOPE-1\n\nCaused by:\n    HTTP 404 from "));
}

TEST_F(IssueTagTest, AddAttachesTheExactlyNamedTagOrCreatesIt) {
  // Blanks around the typed name are dropped before the lookup, so this finds the existing t1 and
  // creates nothing.
  auto r = run({"issue", "tag", "add", "ABC-1", "  Backend "});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Tagged ABC-1 with `Backend` (t1).\n");
  EXPECT_TRUE(yt.requests("POST", "/api/tags").empty());

  // Names match with letter case: "backend" is created even though "Backend" exists,
  // and the reply's name and id are reported, not the typed name.
  auto created = run({"issue", "tag", "add", "ABC-1", "backend", "--create"});
  ASSERT_EQ(created.status, 0) << created.err;
  // The creation reply says "backend" and the attachment reply says "server-name"; the line
  // printed takes its name from the attachment, the later of the two.
  EXPECT_EQ(created.out, "Created tag `server-name` (t9) and tagged ABC-1.\n");
  ASSERT_EQ(yt.requests("POST", "/api/tags").size(), 1u);
  EXPECT_EQ(yt.requests("POST", "/api/tags")[0].body, R"({"name":"backend"})");
  auto posts = yt.requests("POST", "/api/issues/ABC-1/tags");
  // The journal still holds the attachment from the first run, so the one that follows the
  // creation is at index 1 and carries the new id t9.
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].target, "/api/issues/ABC-1/tags?fields=id,name");
  EXPECT_EQ(posts[1].body, R"({"id":"t9"})");

  // With --create an existing tag is reused, and "created" is false to tell scripts so.
  auto json = run({"-q", "issue", "tag", "add", "ABC-1", "Backend", "--create", "--json"});
  EXPECT_EQ(json.out, "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"tag-add\",\n  \"tag\": \"Backend\",\n"
                      "  \"tag_id\": \"t1\",\n  \"created\": false,\n  \"dry_run\": false,\n  \"ok\": true\n}\n");
  EXPECT_EQ(run({"-q", "issue", "tag", "add", "ABC-1", "Backend"}).out, "");
}

// A tag created whose attachment may or may not have been made: the error
// says what was made and how far the attachment got, and nothing is sent again.
TEST_F(IssueTagTest, ACreatedTagWhoseAttachmentIsCutSaysWhatWasMade) {
  // Replaces the fixture's attachment answer only; the creation still succeeds with t9, which puts
  // the failure between the two writes.
  yt.on("POST", "/api/issues/{id}/tags", Reply::cut(200));
  auto r = run({"issue", "tag", "add", "ABC-1", "newtag", "--create"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr(fmt::format("the tag 'newtag' was created (id t9) but attaching it to ABC-1 failed: "
                                           "transport error to {}/api/issues/ABC-1/tags?fields=id,name: ",
                                           yt.base_url())));
  EXPECT_THAT(r.err, HasSubstr("; the request was sent and YouTrack's reply was cut after a 2xx status (200): the "
                               "write was probably made; check before repeating it"));
  // One request of each kind shows that the uncertain write was not retried.
  EXPECT_EQ(yt.requests("POST", "/api/tags").size(), 1u);
  EXPECT_EQ(yt.requests("POST", "/api/issues/ABC-1/tags").size(), 1u);
}

TEST_F(IssueTagTest, AddRefusesWhatItCannotChooseUnambiguously) {
  // Without --create a missing tag is refused. "backend" gets hints, one name differing only in
  // letter case and one merely containing it, while "zzz" resembles nothing and the hint is left
  // out. A name shared by two tags is refused even with --create and even in a dry run, because
  // creating another would not settle which is meant.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "tag", "add", "ABC-1", "  "}, "Error: tag ABC-1 with '  '\n\nCaused by:\n    tag name is required\n"},
      {{"issue", "tag", "add", "ABC-1", "backend"},
       "Error: tag ABC-1 with 'backend'\n\nCaused by:\n    no tag named 'backend' exists (did you mean: Backend, "
       "backend-api); pass --create (CLI) or `create: true` (MCP) to create it\n"},
      {{"issue", "tag", "add", "ABC-1", "zzz"},
       "Error: tag ABC-1 with 'zzz'\n\nCaused by:\n    no tag named 'zzz' exists; pass --create (CLI) or `create: "
       "true` (MCP) to create it\n"},
      {{"--dry-run", "issue", "tag", "add", "ABC-1", "Dup", "--create"},
       "Error: tag ABC-1 with 'Dup'\n\nCaused by:\n    tag 'Dup' is ambiguous: 2 visible tags share that name (t3, "
       "t4); this command will not guess which one to attach\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // The journal was not cleared between cases, so these two checks cover all four of them.
  EXPECT_TRUE(yt.requests("POST", "/api/tags").empty());
  EXPECT_TRUE(yt.requests("POST", "/api/issues/ABC-1/tags").empty());
  // The blank name was refused before any request.
  EXPECT_EQ(yt.requests("GET", "/api/tags").size(), 3u);
}

TEST_F(IssueTagTest, AddDryRunShowsThePlannedRequest) {
  // The planned endpoint shows the id unencoded, A/1, unlike the path of a real request. The
  // lookup still runs, which is how the payload can name t1.
  auto text = run({"--dry-run", "issue", "tag", "add", "A/1", "Backend"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "DRY-RUN: would send POST /api/issues/A/1/tags\n"
            "payload: {\"id\":\"t1\"}\n"
            "resolved: {\"tag\":\"Backend\",\"tag_id\":\"t1\"}\n");
  // The tag does not exist yet, so there is no id to show: payload and tag_id hold an empty
  // string, and create_tag describes the request that would come first. The name is shown trimmed,
  // "New".
  auto json = run({"--dry-run", "-q", "issue", "tag", "add", "ABC-1", " New ", "--create", "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"tag-add\",\n  \"dry_run\": true,\n"
            "  \"endpoint\": \"POST /api/issues/ABC-1/tags\",\n  \"payload\": {\n    \"id\": \"\"\n  },\n"
            "  \"resolved\": {\n    \"tag\": \"New\",\n    \"tag_id\": \"\",\n    \"create_tag\": {\n"
            "      \"endpoint\": \"POST /api/tags\",\n      \"name\": \"New\"\n    }\n  }\n}\n");
  EXPECT_EQ(run({"--dry-run", "-q", "issue", "tag", "add", "ABC-1", "Backend"}).out, "");
  EXPECT_TRUE(yt.requests("POST", "/api/tags").empty());
  EXPECT_TRUE(yt.requests("POST", "/api/issues/ABC-1/tags").empty());
}

// Two scripted replies stand for the state before and after the deletion. The first read resolves
// the tag, the second must no longer list its id. Were names tried first, "t2" would pick t1 and
// the wrong tag would be removed.
TEST_F(IssueTagTest, RemoveResolvesByIdThenNameAndChecksTheTagIsGone) {
  // "t2" is one tag's id and another's name: the id wins.
  yt.script("GET", "/api/issues/{id}/tags",
            {Reply::json(R"([{"id":"t1","name":"t2"},{"id":"t2","name":"Other"}])"), Reply::json(R"([{"id":"t1","name":"t2"}])")});
  yt.on("DELETE", "/api/issues/{id}/tags/{tag}", Reply::json(""));
  auto r = run({"issue", "tag", "remove", "ABC-1", "t2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed `Other` (t2) from ABC-1.\n");
  EXPECT_EQ(targets("DELETE", "/api/issues/ABC-1/tags/t2"), std::vector<std::string>{"/api/issues/ABC-1/tags/t2"});

  // The server accepts the deletion but the tag stays.
  attached(R"([{"id":"t 1","name":"Backend"}])");
  // Both reads now return the same tag, so the command must fail although the DELETE itself
  // succeeded, and --json prints nothing to standard output.
  auto stuck = run({"issue", "tag", "remove", "ABC-1", "Backend", "--json"});
  EXPECT_EQ(stuck.status, 1);
  EXPECT_EQ(stuck.out, "");
  EXPECT_EQ(stuck.err, "Error: remove tag 'Backend' from ABC-1\n\nCaused by:\n    tag 't 1' was not removed from "
                       "ABC-1; the API accepted the request but the tag is still attached\n");
  // The id "t 1" is encoded in the path as t%201 but appears unencoded in the error text.
  EXPECT_EQ(yt.requests("DELETE", "/api/issues/ABC-1/tags/t%201").size(), 1u);
}

TEST_F(IssueTagTest, RemoveRefusesUnknownOrSharedNames) {
  // Unlike add, remove does not trim: " Backend" fails to match the attached "Backend", and the
  // error quotes it with its blank. A shared name is refused with both ids listed, since passing
  // an id is the way to choose.
  struct Case {
    std::string attached;
    std::string tag;
    std::string cause;
  } cases[] = {
      {"[]", "Backend", "ABC-1 has no tag 'Backend'; attached tags: (none)"},
      {R"([{"id":"t1","name":"Backend"},{"id":"t2","name":"UI"}])", " Backend", "ABC-1 has no tag ' Backend'; "
                                                                                "attached tags: Backend, UI"},
      {R"([{"id":"t3","name":"Dup"},{"id":"t4","name":"Dup"}])", "Dup",
       "tag 'Dup' is ambiguous on ABC-1: 2 attached tags share that name (t3, t4); pass the tag id instead"},
  };
  for (const auto& c : cases) {
    attached(c.attached);
    auto r = run({"issue", "tag", "remove", "ABC-1", c.tag});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, fmt::format("Error: remove tag '{}' from ABC-1\n\nCaused by:\n    {}\n", c.tag, c.cause));
  }
  EXPECT_TRUE(yt.requests("DELETE", "/api/issues/ABC-1/tags/t1").empty());
}

// Each dry run makes just the read that resolves the tag; with nothing deleted there is no second
// read to confirm it.
TEST_F(IssueTagTest, RemoveDryRunShowsTheDeleteWithoutPayload) {
  attached(R"([{"id":"t 1","name":"Backend"}])");
  auto text = run({"--dry-run", "issue", "tag", "remove", "A/1", "Backend"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "DRY-RUN: would send DELETE /api/issues/A/1/tags/t 1\n"
                      "resolved: {\"tag\":\"Backend\",\"tag_id\":\"t 1\"}\n");
  // Here the tag is given by id, and "resolved" still reports its name. A deletion has no body,
  // which is null in JSON and a missing payload line in text.
  auto json = run({"--dry-run", "-q", "issue", "tag", "remove", "ABC-1", "t 1", "--json"});
  EXPECT_EQ(json.out, "{\n  \"issue\": \"ABC-1\",\n  \"action\": \"tag-remove\",\n  \"dry_run\": true,\n"
                      "  \"endpoint\": \"DELETE /api/issues/ABC-1/tags/t 1\",\n  \"payload\": null,\n"
                      "  \"resolved\": {\n    \"tag\": \"Backend\",\n    \"tag_id\": \"t 1\"\n  }\n}\n");
  EXPECT_EQ(yt.journal().size(), 2u);  // the two reads of the tags, nothing else
}

}  // namespace
}  // namespace orvane::testing
