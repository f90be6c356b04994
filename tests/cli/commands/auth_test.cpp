/*
 * Runs the `auth` subcommands as whole command lines and checks their output, exit status, stored
 * files and the requests that reach the fake server. The auth() helper points a runner at a
 * temporary home and feeds the token on standard input, so login, list, use and logout work on
 * files under that home. The verify test goes through the inherited run() and the config file at
 * config_path() instead. Login asks the server who owns the token before it saves, so tests
 * register the user reply first. Commands within a test share the home, and later expectations
 * build on what earlier ones left there.
 */
#include <gmock/gmock.h>

#include "fixture.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;

// Two helpers reach the same directory by different routes: store_file() spells out a path
// relative to the home, for home.read() and home.write(), while store_has() starts from
// home.store(). If the store moves, the spelled-out path has to follow.
class AuthTest : public CommandTest {
 protected:
  // The command line against the instance store of the temporary home.
  CliResult auth(std::vector<std::string> args, std::string input = "", bool terminal = false) const {
    // Goes in front of whatever the test passes, so {"--dry-run", "use", "a"} runs as `auth
    // --dry-run use a`.
    args.insert(args.begin(), "auth");
    CliRunner runner;
    runner.home(home.path()).input(std::move(input));
    if (terminal) runner.input_terminal();
    return runner.run(args);
  }
  std::string store_file(std::string_view name) const { return ".config/orvane-cli/" + std::string(name); }
  bool store_has(std::string_view name) const { return std::filesystem::exists(home.store() / name); }
  std::string token_line() const { return std::string(FakeYouTrack::kToken) + "\n"; }
};

TEST_F(AuthTest, LoginChecksTheTokenThenSaves) {
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann","fullName":"Ann Lee","email":"x"})"));
  // The URL, the name and the token all carry padding here, and the URL has three trailing
  // slashes. The expected output and files hold the bare forms, so " work " ends up in
  // config-work.yml.
  auto first = auth({"login", "--base-url", "  " + yt.base_url() + "///  ", "--instance", " work "},
                    "  " + token_line());
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "Authenticated as ann (Ann Lee) on " + yt.base_url() +
                           "\nSaved credentials to instance 'work'\nSet default instance to 'work'\n");
  EXPECT_EQ(home.read(store_file("config-work.yml")),
            "url: " + yt.base_url() + "\ntoken: " + std::string(FakeYouTrack::kToken) + "\n");
  EXPECT_EQ(home.read(store_file("config.yml")), "default: work\n");
  // Has to stop the test on failure, because the next check indexes the first journal entry.
  ASSERT_EQ(targets("GET", "/api/users/me"), std::vector<std::string>{"/api/users/me?fields=login,fullName"});
  EXPECT_EQ(yt.journal()[0].header("Authorization"), "Bearer " + std::string(FakeYouTrack::kToken));

  // A second instance does not take over the default; a login again keeps the other settings.
  home.write(store_file("config-other.yml"), "url: old\ntoken: old\ndefault_sprint: S 3\n");
  // No "Set default instance" line is expected, as config.yml already names work.
  auto second = auth({"login", "--base-url", yt.base_url(), "--instance", "other"}, token_line());
  EXPECT_EQ(second.out, "Authenticated as ann (Ann Lee) on " + yt.base_url() +
                            "\nSaved credentials to instance 'other'\n");
  EXPECT_THAT(home.read(store_file("config-other.yml")), HasSubstr("default_sprint: S 3\n"));
  EXPECT_EQ(home.read(store_file("config.yml")), "default: work\n");
}

TEST_F(AuthTest, LoginFailuresSaveNothing) {
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})"));
  // The same server under a host name with a single label, from which no instance name can be
  // derived.
  const std::string localhost = "http://localhost:" + std::to_string(yt.port());
  // One refused login. The NUL case passes the length 9 explicitly, because a string built from
  // the bare literal would end after "perm:x" and the NUL would not reach the command.
  struct Case {
    std::vector<std::string> args;
    std::string input, error;
    std::size_t requests;
    bool prompted;    // the name is settled before the token is asked for
    std::string url;  // the fake's when empty
  } cases[] = {
      {{"--instance", "w"}, "   \n", "Error: token is empty\n", 0, true, {}},
      {{"--instance", "w"}, "", "Error: read token from stdin\n", 0, true, {}},
      {{"--instance", "w"}, std::string("perm:x\0y\n", 9), "Error: token holds a NUL character\n", 0, true, {}},
      {{"--instance", "w"}, "perm:wrong\n",
       "Error: token rejected by " + yt.base_url() + " (HTTP 401 Unauthorized); not saved\n", 1, true, {}},
      {{}, token_line(),
       "Error: could not derive instance name from --base-url; pass --instance <name> explicitly\n\nCaused by:\n"
       "    cannot derive instance name from IP address 127.0.0.1; pass --instance <name>\n",
       0, false, {}},
      {{}, token_line(),
       "Error: could not derive instance name from --base-url; pass --instance <name> explicitly\n\nCaused by:\n"
       "    cannot derive instance name from single-label host localhost; pass --instance <name>\n",
       0, false, localhost},
      {{"--instance", "../escape"}, token_line(), "cannot be used in a file name", 0, false, {}},
      // The base URL is judged before the name and the token.
      {{"--instance", "w"}, "", "Error: invalid base URL ftp://***@x: scheme ftp is not http or https\n", 0, false,
       "ftp://u:s3cr3tpw@x/"},
      {{}, "", "Error: invalid base URL ftp://x: scheme ftp is not http or https\n", 0, false, "ftp://x/"},
      {{"--instance", "w"}, token_line(),
       "Error: invalid base URL http://127.0.0.1.: the HTTP client reads the host as 127.0.0.1., not 127.0.0.1\n", 0,
       false, "http://127.0.0.1./"},
  };
  for (const auto& c : cases) {
    for (bool terminal : {false, true}) {
      // Both runs of a case expect the same request count, so the journal has to start empty for
      // each.
      yt.clear_journal();
      std::vector<std::string> args{"login", "--base-url", c.url.empty() ? yt.base_url() : c.url};
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto r = auth(args, c.input, terminal);
      EXPECT_EQ(r.status, 1) << c.error;
      // A substring match, since on a terminal the prompt comes before the message.
      EXPECT_THAT(r.err, HasSubstr(c.error));
      // The prompt reaches a terminal on standard error, and never standard output.
      EXPECT_EQ(r.err.starts_with("API token: "), terminal && c.prompted) << c.error << r.err;
      EXPECT_EQ(r.out, "") << c.error;
      EXPECT_EQ(yt.journal().size(), c.requests) << c.error;
      // Even the store directory must not appear. This works for the whole table because no login
      // in this test succeeds.
      EXPECT_FALSE(std::filesystem::exists(home.store())) << c.error;
    }
  }

  // The route now answers 500, and the body "down" is expected at the end of the message.
  yt.on("GET", "/api/users/me", Reply::text(500, "down"));
  yt.clear_journal();
  auto r = auth({"login", "--base-url", yt.base_url(), "--instance", "w"}, token_line());
  EXPECT_THAT(r.err, HasSubstr("unexpected response from " + yt.base_url() + " (HTTP 500 Internal Server Error): down"));
  EXPECT_EQ(yt.journal().size(), 1u);  // never retried
}

TEST_F(AuthTest, TheTokenPromptGoesToATerminalOnStandardError) {
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann"})"));
  // The order of the passes matters. The first, without a terminal, saves b2 into an empty store
  // and makes it the default; the second finds it there already. That is why the "Set default"
  // line is tied to the terminal flag below, although the terminal has no part in it.
  for (bool terminal : {false, true}) {
    auto r = auth({"login", "--base-url", yt.base_url(), "--instance", "b2"}, token_line(), terminal);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, terminal ? "API token: " : "");
    EXPECT_EQ(r.out, "Authenticated as ann on " + yt.base_url() + "\nSaved credentials to instance 'b2'\n" +
                         (terminal ? "" : "Set default instance to 'b2'\n"));
  }
}

TEST_F(AuthTest, LoginIntoAnExplicitFile) {
  // A null fullName leaves the bare login in the message, without parentheses.
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann","fullName":null})"));
  // With --config there is no instance to name, so the fake's IP address is accepted here without
  // --instance.
  auto r = auth({"--config", config_path(), "login", "--base-url", yt.base_url()}, token_line());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Authenticated as ann on " + yt.base_url() + "\nSaved credentials to " + config_path() + "\n");
  EXPECT_FALSE(std::filesystem::exists(home.store()));
}

// One long sequence over a single store: b starts as the default, is removed by force, and a then
// takes its place. Moving a step changes what the later ones see.
TEST_F(AuthTest, ListUseLogout) {
  EXPECT_EQ(auth({"list"}).out, "No instances. Run `orvane auth login --base-url <url>`.\n");
  EXPECT_EQ(auth({"list", "--json"}).out, "[]\n");
  home.write(store_file("config-b.yml"), "url: u\n");
  home.write(store_file("config-a.yml"), "url: u\n");
  home.write(store_file("config.yml"), "default: b\n");
  // The files were written b first, but the listing is sorted by name.
  EXPECT_EQ(auth({"list"}).out,
            "+---------+------+\n| DEFAULT | NAME |\n+================+\n|         | a    |\n|---------+------|\n"
            "| *       | b    |\n+---------+------+\n");
  EXPECT_EQ(auth({"list", "--json"}).out,
            "[\n  {\n    \"name\": \"a\",\n    \"default\": false\n  },\n  {\n    \"name\": \"b\",\n    \"default\": "
            "true\n  }\n]\n");

  const std::string missing =
      "Error: instance 'zz' does not exist; run `orvane auth login --base-url <url>` first or `orvane auth list` to "
      "see what's available\n";
  // A dry run still checks that the instance exists. The flag is accepted after the subcommand
  // here and before it in the next call.
  EXPECT_EQ(auth({"use", "zz", "--dry-run"}).err, missing);
  EXPECT_EQ(auth({"--dry-run", "use", "a"}).out,
            "DRY-RUN: would set default instance to 'a' (write " + (home.store() / "config.yml").string() + ")\n");
  EXPECT_EQ(home.read(store_file("config.yml")), "default: b\n");

  // Without a name, logout picks the default instance, which it refuses to remove unless forced.
  EXPECT_EQ(auth({"logout"}).err,
            "Error: 'b' is the default instance; switch the default with `orvane auth use <other>` first or pass "
            "`--force`\n");
  EXPECT_EQ(auth({"logout", "--force", "--dry-run"}).out,
            "DRY-RUN: would delete " + (home.store() / "config-b.yml").string() + " and clear the default pointer\n");
  EXPECT_EQ(auth({"logout", "--force", "--dry-run", "-q"}).out, "");
  EXPECT_TRUE(store_has("config-b.yml"));
  EXPECT_EQ(auth({"logout", "--force"}).out,
            "Removed instance 'b'.\n(Was the default; no instance is currently default.)\n");
  EXPECT_FALSE(store_has("config-b.yml"));
  // Clearing the default removes the pointer file altogether instead of leaving an empty one.
  EXPECT_FALSE(store_has("config.yml"));
  // config-a.yml is still in the store, but a lone remaining instance is not chosen by itself.
  EXPECT_EQ(auth({"logout"}).err,
            "Error: no instance name supplied and no default set; pass a name or run `orvane auth list`\n");

  EXPECT_EQ(auth({"use", "a"}).out, "Default instance is now 'a'.\n");
  EXPECT_EQ(home.read(store_file("config.yml")), "default: a\n");
  // By now a is the default, so --force is needed; -q then silences the confirmation.
  EXPECT_EQ(auth({"logout", "a", "-q", "--force"}).out, "");
}

TEST_F(AuthTest, Verify) {
  yt.on("GET", "/api/users/me", Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann Lee","email":"a@x"})"));
  EXPECT_EQ(run({"auth", "verify"}).out,
            "OK: authenticated as ann (Ann Lee) on " + yt.base_url() + " (" + config_path() + ").\n");
  // Quiet drops the OK line but leaves the JSON of the next call intact. There "instance" holds
  // the config path, and "banned" is false although the reply has no such field.
  EXPECT_EQ(run({"auth", "verify", "-q"}).out, "");
  EXPECT_EQ(run({"auth", "verify", "-q", "--json"}).out,
            "{\n  \"ok\": true,\n  \"instance\": \"" + config_path() +
                "\",\n  \"user\": {\n    \"id\": \"1-1\",\n    \"login\": \"ann\",\n    \"fullName\": \"Ann Lee\",\n "
                "   \"email\": \"a@x\",\n    \"banned\": false\n  }\n}\n");
  yt.on("GET", "/api/users/me", Reply::error(401));
  EXPECT_THAT(run({"auth", "verify"}).err, HasSubstr("Error: verify token against /api/users/me\n"));
}

TEST_F(AuthTest, TheStoreIsWhereTheContextSays) {
  home.write("xdg/orvane-cli/config-elsewhere.yml", "url: x\n");
  home.write(store_file("config-here.yml"), "url: x\n");
  // Both the home and XDG_CONFIG_HOME are set, and the variable wins: the exact match shows that
  // "here", stored under the home, is not listed.
  auto xdg = CliRunner(std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (home.path() / "xdg").string()}}).home(home.path()).run({"auth", "list", "--json"});
  EXPECT_EQ(xdg.out, "[\n  {\n    \"name\": \"elsewhere\",\n    \"default\": false\n  }\n]\n") << xdg.err;
  EXPECT_THAT(auth({"list", "--json"}).out, HasSubstr("\"here\""));
  // A blank --instance leaves the choice to the store, which reads the context's variable.
  auto blank = CliRunner(std::map<std::string, std::string>{{"ORVANE_CLI_INSTANCE", "here"}}).home(home.path()).run({"--instance", " ", "config", "view"});
  // The file holds no token, which the view prints as an empty string.
  EXPECT_EQ(blank.out, "url: x\ntoken: \"\"\n") << blank.err;

  // With neither a home nor a variable there is no place to look for the store, so even a listing
  // fails.
  auto homeless = CliRunner().run({"auth", "list"});
  EXPECT_EQ(homeless.status, 1);
  EXPECT_EQ(homeless.err, "Error: HOME not set\n");
}

}  // namespace
}  // namespace orvane::testing
