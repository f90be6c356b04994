/*
 * Exercises the tag, user, server and open commands from the command line down to the request: a
 * test registers replies on the fake YouTrack `yt`, runs a command, then compares exit status,
 * standard output, error text and the request targets the fake recorded. Routes and recorded
 * requests last for the whole test, so a later registration for a path takes over from the earlier
 * one, and the order of the runs decides which target comes first. The server summary line is
 * tested apart, as a plain function that needs no server.
 */
#include <gmock/gmock.h>

#include "cli/commands/server/server.h"
#include "fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

class SmallCommandsTest : public CommandTest {};

TEST_F(SmallCommandsTest, TagList) {
  yt.collection("/api/tags", "[]");
  auto empty = run({"tag", "list"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "No tags.\n");
  EXPECT_EQ(run({"tag", "list", "--json"}).out, "[]\n");
  EXPECT_EQ(targets("GET", "/api/tags").front(), "/api/tags?fields=id,name&$top=100&$skip=0");

  yt.collection("/api/tags", R"([{"id":"6-1","name":"urgent"},{"id":"6-2","name":"später"}])");
  // Column width counts characters, not bytes: "später" is 7 bytes in UTF-8 but fills the same 6
  // columns as "urgent", so neither row is padded.
  EXPECT_EQ(run({"tag", "list"}).out,
            "+--------+-----+\n"
            "| TAG    | ID  |\n"
            "+==============+\n"
            "| urgent | 6-1 |\n"
            "|--------+-----|\n"
            "| später | 6-2 |\n"
            "+--------+-----+\n");
  EXPECT_EQ(run({"tag", "list", "--json"}).out,
            "[\n  {\n    \"id\": \"6-1\",\n    \"name\": \"urgent\"\n  },\n  {\n    \"id\": \"6-2\",\n    \"name\": "
            "\"später\"\n  }\n]\n");
}

TEST_F(SmallCommandsTest, UserCommands) {
  // Newest route first: "me" is tried before the general one.
  yt.on("GET", "/api/users/{login}",
        Reply::json(R"({"id":"1-2","login":"bob smith@x","fullName":null,"email":"b@x","banned":true})"));
  yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann Lee","email":"a@x"})"));
  yt.on("GET", "/api/users", Reply::json(R"([{"id":"1-1","login":"ann","fullName":"Ann Lee","email":"a@x"}])"));

  EXPECT_EQ(run({"user", "me"}).out, "ann (Ann Lee)\n");
  // The reply for "me" has no `banned` key, yet the JSON output still carries the field, as false.
  EXPECT_EQ(run({"user", "me", "--json"}).out,
            "{\n  \"id\": \"1-1\",\n  \"login\": \"ann\",\n  \"fullName\": \"Ann Lee\",\n  \"email\": \"a@x\",\n  "
            "\"banned\": false\n}\n");
  EXPECT_EQ(run({"user", "show", "bob smith@x"}).out,
            "login:     bob smith@x\nfull name: \nemail:     b@x\nbanned:    true\nid:        1-2\n");
  // The login has to stay one path segment, so its space is sent as %20 and its @ as %40.
  EXPECT_EQ(targets("GET", "/api/users/bob%20smith%40x").front(),
            "/api/users/bob%20smith%40x?fields=id,login,fullName,email,banned");

  EXPECT_THAT(run({"user", "list"}).out, HasSubstr("| LOGIN | FULL NAME | EMAIL |"));
  run({"user", "list", "--query", "", "--top", "0"});
  run({"user", "list", "--query", "a b"});
  // Comparing the whole list also fixes the number of requests. Without --top the command asks for
  // 50, an explicit 0 is sent as it is, and an empty query is left out instead of being sent as
  // `query=`.
  EXPECT_EQ(targets("GET", "/api/users"),
            (std::vector<std::string>{"/api/users?fields=id,login,fullName,email,banned&$top=50",
                                      "/api/users?fields=id,login,fullName,email,banned&$top=0",
                                      "/api/users?fields=id,login,fullName,email,banned&$top=50&query=a%20b"}));

  yt.on("GET", "/api/users", Reply::json("[]"));
  EXPECT_EQ(run({"user", "list"}).out, "No users matched.\n");
  yt.on("GET", "/api/users/me", Reply::error(401));
  auto failed = run({"user", "me"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: fetch /users/me\n\nCaused by:\n    HTTP 401 from "));
  EXPECT_EQ(failed.out, "");
}

TEST(ServerSummaryTest, Line) {
  using orvane::commands::server::summary_line;
  struct Case {
    // An absent version prints as "unknown", but an empty one stays empty and leaves two spaces.
    // An empty build is dropped like an absent one, and an empty url drops the " at " part.
    std::optional<std::string> version, build;
    std::string url, line;
  } cases[] = {
      {"2024.3", "41234", "https://yt.example/", "YouTrack 2024.3 (build 41234) at https://yt.example/"},
      {"2024.3", std::nullopt, "https://yt.example", "YouTrack 2024.3 at https://yt.example"},
      {"2024.3", "", "", "YouTrack 2024.3"},
      {std::nullopt, "1", "u", "YouTrack unknown (build 1) at u"},
      {"", std::nullopt, "u", "YouTrack  at u"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_line({c.version, c.build}, c.url), c.line);
}

TEST_F(SmallCommandsTest, ServerVersion) {
  yt.on("GET", "/api/config", Reply::json(R"({"version":"2024.3","$type":"Config"})"));
  EXPECT_EQ(run({"server", "version"}).out, "YouTrack 2024.3 at " + yt.base_url() + "\n");
  EXPECT_EQ(run({"server", "version", "--json"}).out, "{\n  \"version\": \"2024.3\",\n  \"build\": null\n}\n");
  EXPECT_EQ(targets("GET", "/api/config").front(), "/api/config?fields=version,build");

  yt.on("GET", "/api/config", Reply::text(200, "<html>"));
  auto bad = run({"server", "version"});
  EXPECT_EQ(bad.status, 1);
  // The reader's message is in the cause line once, not again below it.
  EXPECT_THAT(bad.err, HasSubstr("Error: read server config\n\nCaused by:\n    decode response from "));
  // The first and the last match are at the same place only if the text does not occur twice.
  EXPECT_EQ(bad.err.find("syntax error"), bad.err.rfind("syntax error")) << bad.err;
}

TEST_F(SmallCommandsTest, OpenPrintsTheIssueUrl) {
  // Both trailing slashes are cut while /base stays, and the issue id goes into the URL unencoded,
  // space included.
  home.write("slashes.yml", "url: https://yt.example/base//\n");
  auto r = CliRunner().run({"--config", (home.path() / "slashes.yml").string(), "open", "AB C-1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "https://yt.example/base/issue/AB C-1\n");
  EXPECT_TRUE(yt.journal().empty());

  home.write("nourl.yml", "token: t\n");
  auto no_url = CliRunner().run({"--config", (home.path() / "nourl.yml").string(), "open", "X-1"});
  EXPECT_EQ(no_url.status, 1);
  EXPECT_THAT(no_url.err, HasSubstr("Error: url not set; run 'orvane auth login --base-url <url>'"));
}

TEST_F(SmallCommandsTest, OpenBrowserFailureKeepsTheUrlUnprinted) {
  // No launcher on PATH: starting it fails, and the URL is not printed.
  home.set_env("PATH", home.path().string());
  auto r = run({"open", "X-1", "--browser"});
  EXPECT_EQ(r.status, 1);
  // The error text does contain the URL, so standard output is checked on its own.
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Error: spawn start " + yt.base_url() + "/issue/X-1\n"));
}

}  // namespace
}  // namespace orvane::testing
