/*
 * Runs the `project vcs` commands against a scripted YouTrack server that holds one list of
 * processors, and checks printed text, JSON and posted bodies exactly. Add, update and delete all
 * go through the same settings POST, which replaces the whole list, so the bodies show how a
 * command carries over the processors it does not change. The fixture's handlers share the list
 * with the test bodies, which edit it directly between commands to set up the next step. A
 * separate test covers the shortening of processor type names.
 */
#include <gmock/gmock.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "cli/commands/project/vcs/shared.h"
#include "cli/commands/project/vcs/vcs.h"
#include "project_fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// Project ABC with an enabled Gitea processor 12-5 and a disabled one 12-6.
// A settings POST replaces the list: references keep their processor, members
// given with an id change it, and an entry without an id is a new processor
// (id 12-9) on the server it names. With `keep` set the list stays as it was.
class VcsTest : public ProjectCommandTest {
 protected:
  // Taken by the two handlers that use the list. The tests change `processors` and `keep` without
  // it, so they must do so only between calls of `run`.
  std::mutex mutex;
  bool keep = false;
  // The two entries differ in what the output has to tell apart: enabled or not, branch
  // specification or committers empty, server URL with or without a trailing slash.
  Json processors = Json::parse(R"([
    {"id": "12-5", "$type": "GiteaChangesProcessor", "enabled": true, "path": "owner/repo",
     "branchSpecification": "+:refs/heads/*", "committers": "", "server": {"id": "s-1", "url": "https://git.example"}},
    {"id": "12-6", "$type": "ChangesProcessor", "enabled": false, "path": "old/repo", "branchSpecification": "",
     "committers": "ann", "server": {"id": "s-2", "url": "https://other.example/"}}])");

  VcsTest() {
    // The configured URL ends in a slash while processor 12-5 has the same server without one, so
    // a lookup by URL has to allow for both.
    yt.collection("/api/admin/vcsServers", R"([{"id": "s-1", "url": "https://git.example/"}])");
    yt.on("GET", "/api/admin/projects/{id}", [this](const RecordedRequest&) {
      std::lock_guard lock(mutex);
      // A braced list of key and value pairs becomes an object, so this nests the list under
      // plugins, vcsIntegrationSettings and processors.
      return Reply::json(Json{{"plugins", {{"vcsIntegrationSettings", {{"processors", processors}}}}}}.dump());
    });
    yt.on("POST", "/api/admin/projects/{id}/plugins/vcsIntegrationSettings", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      // The new list is built from the body alone, in the body's order: a stored processor that
      // the body leaves out is gone, and an unknown id is dropped silently.
      Json next = Json::array();
      const Json body = Json::parse(r.body);
      for (const auto& sent : body["processors"]) {
        if (!sent.contains("id")) {
          Json created = sent;
          // The id is the same for each new processor, so a test that adds twice has to erase the
          // first one in between.
          created["id"] = "12-9";
          created["server"]["url"] = "https://git.example/";
          next.push_back(created);
          continue;
        }
        // `p` is a copy, so merging into it leaves the stored list untouched, which matters when
        // `keep` is set.
        for (auto p : processors)
          if (p["id"] == sent["id"]) {
            // Top-level keys that were sent overwrite the stored ones and the rest stay: a new
            // path for 12-6 keeps its server and its committers.
            p.update(sent);
            next.push_back(p);
          }
      }
      if (!keep) processors = next;
      return Reply::json(Json{{"processors", processors}}.dump());
    });
  }

  // Returns an empty string if nothing was posted, so a comparison fails cleanly instead of
  // reading the back of an empty vector.
  std::string last_post() const {
    auto posts = yt.requests("POST", "/api/admin/projects/0-1/plugins/vcsIntegrationSettings");
    return posts.empty() ? "" : posts.back().body;
  }
};

TEST(VcsTypeTest, ShortProcessorType) {
  using commands::project::short_processor_type;
  // Known endings come off one after another, so GitLabProjectVcsChangesProcessor ends as GitLab.
  // Something has to remain: ChangesProcessor stops at Changes, and Processor stays whole. Case
  // matters, so the lower-case name is returned unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"GiteaChangesProcessor", "Gitea"}, {"GitLabProjectVcsChangesProcessor", "GitLab"},
      {"SvnVcsChangesProcessor", "Svn"},  {"ChangesProcessor", "Changes"},
      {"Processor", "Processor"},         {"JenkinsProcessor", "Jenkins"},
      {"giteachangesprocessor", "giteachangesprocessor"}, {"", ""}};
  for (const auto& [type, expected] : cases) EXPECT_EQ(short_processor_type(type), expected) << type;
}

TEST_F(VcsTest, ListAndShow) {
  // Server URLs are printed as stored, with or without the slash. A disabled processor has an
  // empty cell here, while `show` prints "no".
  EXPECT_EQ(run({"project", "vcs", "list", "ABC"}).out,
            "+------+------------------------+------------+---------+---------+\n"
            "| ID   | SERVER URL             | PATH       | ENABLED | TYPE    |\n"
            "+================================================================+\n"
            "| 12-5 | https://git.example    | owner/repo | yes     | Gitea   |\n"
            "|------+------------------------+------------+---------+---------|\n"
            "| 12-6 | https://other.example/ | old/repo   |         | Changes |\n"
            "+------+------------------------+------------+---------+---------+\n");
  EXPECT_THAT(run({"project", "vcs", "list", "ABC", "--enabled-only", "--json"}).out,
              ::testing::AllOf(HasSubstr("\"id\": \"12-5\""), ::testing::Not(HasSubstr("12-6"))));

  // Values start at column 22, but "branch specification:" alone fills the 21 columns before it
  // and gets one space more. With an empty value that space still ends the line.
  EXPECT_EQ(run({"project", "vcs", "show", "ABC", "12-6"}).out,
            "id:                  12-6\n"
            "type:                ChangesProcessor\n"
            "enabled:             no\n"
            "server url:          https://other.example/\n"
            "server id:           s-2\n"
            "path:                old/repo\n"
            "branch specification: \n"
            "committers:          ann\n");
  // The nested server object is flattened into serverUrl and serverId.
  EXPECT_EQ(run({"project", "vcs", "show", "ABC", "12-5", "--json"}).out,
            "{\n  \"id\": \"12-5\",\n  \"$type\": \"GiteaChangesProcessor\",\n  \"enabled\": true,\n"
            "  \"path\": \"owner/repo\",\n  \"branchSpecification\": \"+:refs/heads/*\",\n  \"committers\": \"\",\n"
            "  \"serverUrl\": \"https://git.example\",\n  \"serverId\": \"s-1\"\n}\n");
  EXPECT_EQ(run({"project", "vcs", "show", "ABC", "12-7"}).err,
            "Error: show VCS processor 12-7 for ABC\n\nCaused by:\n    VCS processor '12-7' not found on project 'ABC'\n");
  EXPECT_EQ(run({"project", "vcs", "list", "ZZZ"}).err,
            "Error: list VCS processors for ZZZ\n\nCaused by:\n    project 'ZZZ' not found\n");

  // With 12-5 disabled too, the filter leaves nothing: text output gives a sentence, JSON an empty
  // array.
  processors[0]["enabled"] = false;
  EXPECT_EQ(run({"project", "vcs", "list", "ABC", "--enabled-only"}).out,
            "No VCS integration configured for ABC.\n");
  EXPECT_EQ(run({"project", "vcs", "list", "ABC", "--enabled-only", "--json"}).out, "[]\n");
}

TEST_F(VcsTest, Add) {
  // Trailing slashes do not matter when the server is looked up.
  auto r = run({"project", "vcs", "add", "ABC", "--server", "https://git.example//", "--path", "o/new"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Added VCS processor 12-9 (o/new) to ABC.\n");
  // The existing processors go along as id and type only, because leaving them out would remove
  // them. The new entry comes last, has no id, and names its server by id s-1, found from the URL.
  EXPECT_EQ(last_post(),
            R"({"processors":[{"id":"12-5","$type":"GiteaChangesProcessor"},{"id":"12-6","$type":"ChangesProcessor"},)"
            R"({"$type":"GiteaChangesProcessor","server":{"id":"s-1"},"path":"o/new","enabled":true}]})");
  // Takes out the processor just added, at index 2 after the two seeded ones, so that the next add
  // does not meet a second 12-9.
  processors.erase(2);
  EXPECT_THAT(run({"-q", "project", "vcs", "add", "ABC", "--server", "https://git.example", "--path", "p", "--json",
                   "--disabled"})
                  .out,
              ::testing::StartsWith("{\n  \"id\": \"12-9\",\n  \"$type\": \"GiteaChangesProcessor\",\n  \"enabled\": false,"));
  processors.erase(2);
  EXPECT_EQ(run({"-q", "project", "vcs", "add", "ABC", "--server", "https://git.example", "--path", "p"}).out, "");

  // Only trailing slashes are forgiven; a host name in other case does not match.
  EXPECT_EQ(run({"project", "vcs", "add", "ABC", "--server", "https://GIT.example", "--path", "p"}).err,
            "Error: add VCS processor to ABC\n\nCaused by:\n    VCS server 'https://GIT.example' is not configured in "
            "YouTrack; add it under Administration > Integrations > VCS first\n");
  // The journal is emptied so that the check below covers this command alone: a path of blanks is
  // refused before any request, even the project lookup.
  yt.clear_journal();
  EXPECT_EQ(run({"project", "vcs", "add", "ABC", "--server", "https://git.example", "--path", "  "}).err,
            "Error: add VCS processor to ABC\n\nCaused by:\n    path is required\n");
  EXPECT_TRUE(yt.journal().empty());
}

TEST_F(VcsTest, UpdateAndDelete) {
  auto r = run({"project", "vcs", "update", "ABC", "12-6", "--enabled", "true", "--path", "new/path"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Updated VCS processor 12-6 for ABC.\n");
  // Only the changed fields are sent for 12-6, and it keeps its place after 12-5, which goes along
  // as a bare reference.
  EXPECT_EQ(last_post(), R"({"processors":[{"id":"12-5","$type":"GiteaChangesProcessor"},)"
                         R"({"$type":"ChangesProcessor","path":"new/path","enabled":true,"id":"12-6"}]})");
  // No change at all still posts the list and reports the update.
  EXPECT_EQ(run({"project", "vcs", "update", "ABC", "12-5"}).out, "Updated VCS processor 12-5 for ABC.\n");
  // The chosen processor puts its type before its id, unlike a reference, and the comparison is on
  // text, so the order counts.
  EXPECT_EQ(last_post(), R"({"processors":[{"$type":"GiteaChangesProcessor","id":"12-5"},)"
                         R"({"id":"12-6","$type":"ChangesProcessor"}]})");
  EXPECT_THAT(run({"-q", "project", "vcs", "update", "ABC", "12-5", "--json"}).out,
              ::testing::StartsWith("{\n  \"id\": \"12-5\""));
  EXPECT_EQ(run({"project", "vcs", "update", "ABC", "1-1"}).err,
            "Error: update VCS processor 1-1 for ABC\n\nCaused by:\n    VCS processor '1-1' not found on project 'ABC'\n");

  // The server accepts the POST but 12-6 stays in the list, so the command must not report
  // success.
  keep = true;
  EXPECT_EQ(run({"project", "vcs", "delete", "ABC", "12-6"}).err,
            "Error: delete VCS processor 12-6 for ABC\n\nCaused by:\n    VCS processor '12-6' could not be removed via "
            "the API on this YouTrack; remove it from Administration > Projects > ABC > VCS in the web UI\n");
  keep = false;
  EXPECT_EQ(run({"project", "vcs", "delete", "ABC", "12-6", "--json", "-q"}).out,
            "{\n  \"project\": \"ABC\",\n  \"action\": \"vcs-delete\",\n  \"id\": \"12-6\",\n  \"dry_run\": false,\n"
            "  \"ok\": true\n}\n");
  // There is no delete request: the processor is removed by posting the list without it.
  EXPECT_EQ(last_post(), R"({"processors":[{"id":"12-5","$type":"GiteaChangesProcessor"}]})");
  EXPECT_EQ(run({"project", "vcs", "delete", "ABC", "12-5"}).out, "Deleted VCS processor 12-5 from ABC.\n");
  // Removing the last processor posts an empty array; leaving the key out would not say that the
  // list is to be emptied.
  EXPECT_EQ(last_post(), R"({"processors":[]})");
}

TEST_F(VcsTest, DryRunsMakeNoRequest) {
  // Dry runs skip lookups and checks: the blank path that a real add refuses passes here, and the
  // server is shown by URL instead of id. Payloads hold only the processor concerned, without the
  // others that a real POST repeats, and an update with no options shows {}. The delete has no
  // payload line in text and a null payload in JSON.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"add", "NOPE", "--server", "https://nowhere", "--path", " ", "--branch-spec=-:old"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/plugins/vcsIntegrationSettings (processors, add)\n"
       "payload: {\"$type\":\"GiteaChangesProcessor\",\"server\":{\"url\":\"https://nowhere\"},\"path\":\" \","
       "\"enabled\":true,\"branchSpecification\":\"-:old\"}\n"},
      {{"update", "NOPE", "1-1", "--enabled", "false", "--branch-spec", "b"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/plugins/vcsIntegrationSettings (processors, id=1-1)\n"
       "payload: {\"enabled\":false,\"branchSpecification\":\"b\"}\n"},
      {{"update", "NOPE", "1-1"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/plugins/vcsIntegrationSettings (processors, id=1-1)\n"
       "payload: {}\n"},
      {{"delete", "NOPE", "1-1"},
       "DRY-RUN: would send POST /api/admin/projects/<NOPE>/plugins/vcsIntegrationSettings (processors, remove "
       "id=1-1)\n"},
      {{"delete", "NOPE", "1-1", "-q"}, ""},
      {{"delete", "NOPE", "1-1", "-q", "--json"},
       "{\n  \"project\": \"NOPE\",\n  \"action\": \"vcs-delete\",\n  \"dry_run\": true,\n  \"endpoint\": \"POST "
       "/api/admin/projects/<NOPE>/plugins/vcsIntegrationSettings (processors, remove id=1-1)\",\n  \"payload\": "
       "null\n}\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--dry-run", "project", "vcs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // The unknown project, server and processor ids above were therefore not looked up either.
  EXPECT_TRUE(yt.journal().empty());
}

}  // namespace
}  // namespace orvane::testing
