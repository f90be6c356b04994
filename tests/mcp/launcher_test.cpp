// `mcp stdio` up to the hand-off: where the base URL and the token come
// from, the settings check, and the grammar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "cli/commands/mcp/mcp.h"
#include "cli/context.h"
#include "mcp/config.h"
#include "support/cli_runner.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using commands::mcp_cmd::resolve_credentials;
using ::testing::HasSubstr;

// Expected when the store has to be read and holds no instance. The two messages below belong to
// an instance that was found but leaves the URL or the token empty.
constexpr std::string_view kNoInstance =
    "no instance configured. Run `orvane auth login --base-url <url>` to create one.";
constexpr std::string_view kNoUrl =
    "no YouTrack base URL: pass --base-url, set YOUTRACK_BASE_URL, or run `orvane auth login`";
constexpr std::string_view kNoToken = "no YouTrack token: set YOUTRACK_TOKEN, or run `orvane auth login`";

TEST(McpStdioLauncher, CredentialSources) {
  struct Case {
    std::string name;
    std::optional<std::string> flag;
    std::map<std::string, std::string> env;
    std::optional<std::string> config_file;  // written and passed as --config
    std::string url;                          // expected, or
    std::string token;
    std::string_view error;                   // the expected error
  };
  // For both values the environment beats the stored instance, and for the URL the flag beats the
  // environment. The store is read only when one of the two is still missing, which is why the
  // first rows succeed without one. An empty variable counts as unset, but an empty flag counts as
  // given and is passed on as it is. With neither value anywhere, the URL is reported first and
  // the token is not mentioned.
  const Case cases[] = {
      {"flag and env token need no store", "https://flag.example", {{"YOUTRACK_BASE_URL", "https://env.example"}, {"YOUTRACK_TOKEN", "perm:env"}},
       std::nullopt, "https://flag.example", "perm:env", {}},
      {"env only", std::nullopt, {{"YOUTRACK_BASE_URL", "https://env.example/"}, {"YOUTRACK_TOKEN", "perm:env"}},
       std::nullopt, "https://env.example/", "perm:env", {}},
      {"flag without token loads the store", "https://flag.example", {}, std::nullopt, {}, {}, kNoInstance},
      {"empty variables count as unset", std::nullopt, {{"YOUTRACK_BASE_URL", ""}, {"YOUTRACK_TOKEN", ""}},
       std::nullopt, {}, {}, kNoInstance},
      {"non-UTF-8 variables count as unset", "https://flag.example", {{"YOUTRACK_TOKEN", "perm:\xff"}},
       std::nullopt, {}, {}, kNoInstance},
      {"both from the instance", std::nullopt, {}, "url: https://cfg.example\ntoken: perm:cfg\n",
       "https://cfg.example", "perm:cfg", {}},
      {"flag wins over the instance url", "https://flag.example", {}, "url: https://cfg.example\ntoken: perm:cfg\n",
       "https://flag.example", "perm:cfg", {}},
      {"env url, instance token", std::nullopt, {{"YOUTRACK_BASE_URL", "https://env.example"}},
       "url: https://cfg.example\ntoken: perm:cfg\n", "https://env.example", "perm:cfg", {}},
      {"env token, instance url", std::nullopt, {{"YOUTRACK_TOKEN", "perm:env"}},
       "url: https://cfg.example\ntoken: perm:cfg\n", "https://cfg.example", "perm:env", {}},
      {"empty flag is kept", "", {{"YOUTRACK_TOKEN", "perm:env"}}, std::nullopt, "", "perm:env", {}},
      {"nothing anywhere: only the url error", std::nullopt, {}, "url: \"\"\ntoken: \"\"\n", {}, {}, kNoUrl},
      {"url but no token", std::nullopt, {}, "url: https://cfg.example\ntoken: \"\"\n", {}, {}, kNoToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case and a fixed environment keep the settings of the machine that runs
    // the tests out of the result.
    testing::TempHome home;
    cli::Context ctx{.out = std::cout, .err = std::cerr, .in = std::cin, .env = cli::Environment::fixed(c.env),
                     .home = home.path()};
    // Without a file config_path stays unset, and the new home has no instance to offer.
    if (c.config_file) {
      home.write("cfg.yml", *c.config_file);
      ctx.config_path = home.path() / "cfg.yml";
    }
    auto resolved = resolve_credentials(c.flag, ctx);
    // An empty `error` means that the case has to succeed.
    if (!c.error.empty()) {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error().message(), c.error);
    } else {
      ASSERT_TRUE(resolved.has_value()) << resolved.error().to_string();
      // The URL comes back as it was written, trailing slash included; checking it is left to the
      // settings check tested below.
      EXPECT_EQ(resolved->base_url, c.url);
      EXPECT_EQ(resolved->token.expose(), c.token);
    }
  }
}

TEST(McpStdioLauncher, SettingsCheck) {
  struct Case {
    std::string url;
    std::optional<std::string> cause;  // none: accepted unchanged
  };
  // The check asks only whether the text parses as a URL. Blanks around it are accepted and kept,
  // and so is a scheme that is not HTTP. Text without a scheme, such as "yt.example", counts as
  // relative, and 99999 is above the highest port, 65535.
  const Case cases[] = {
      {"https://yt.example/", std::nullopt},
      {"  https://yt.example  ", std::nullopt},
      {"mailto:someone", std::nullopt},
      {"", "relative URL without a base"},
      {"yt.example", "relative URL without a base"},
      {"http://", "empty host"},
      {"http://yt.example:99999", "invalid port number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto settings = mcp::config::Config::create(c.url, Secret("perm:x"));
    if (c.cause) {
      ASSERT_FALSE(settings.has_value());
      // The rejected text is appended as given, so an empty URL leaves the message ending in a
      // colon and a blank; the reason is kept apart as the cause.
      EXPECT_EQ(settings.error().message(), "YouTrack base URL is not a valid URL: " + c.url);
      EXPECT_EQ(settings.error().causes(), std::vector<std::string>{*c.cause});
    } else {
      ASSERT_TRUE(settings.has_value());
      EXPECT_EQ(settings->base_url, c.url);
      EXPECT_EQ(settings->token.expose(), "perm:x");
    }
  }
}

TEST(McpStdioLauncher, CommandLine) {
  testing::TempHome home;
  // The token is supplied so that the runs of `mcp stdio` below can fail on the URL alone.
  testing::CliRunner cli({{"YOUTRACK_TOKEN", "perm:env"}, {"HOME", home.path().string()}});
  auto bare = cli.run({"mcp"});
  EXPECT_EQ(bare.status, 2);
  // The two streams are joined because the test does not fix which of them the help is written to.
  EXPECT_THAT(bare.out + bare.err, HasSubstr("Run the Orvane MCP server (web service or stdio transport)"));
  EXPECT_THAT(bare.out + bare.err, HasSubstr("stdio  Run the single-identity stdio transport an MCP client launches"));

  // The empty flag is taken as given and does not fall back to another source, so the command
  // stops at the settings check. Status 1 marks a run that failed, status 2 a command line that
  // was not understood.
  auto empty_url = cli.run({"--dry-run", "-q", "mcp", "stdio", "--base-url", ""});
  EXPECT_EQ(empty_url.status, 1);
  EXPECT_EQ(empty_url.err, "Error: YouTrack base URL is not a valid URL: \n\nCaused by:\n    relative URL without a base\n");
  EXPECT_EQ(empty_url.out, "");

  // `serve` is listed first, and its options reach the hosted start-up unchecked.
  EXPECT_LT((bare.out + bare.err).find("serve  Start the multi-user HTTP web service (OAuth 2.1 + per-user `/mcp`)"),
            (bare.out + bare.err).find("stdio  "));
  auto serve_help = cli.run({"mcp", "serve", "--help"});
  EXPECT_THAT(serve_help.out + serve_help.err, HasSubstr("--public-base-url <PUBLIC_BASE_URL>"));
  EXPECT_THAT(serve_help.out + serve_help.err, HasSubstr("Falls back to $ORVANE_MCP_DATABASE_URL, then sqlite://orvane-mcp.db"));
  EXPECT_THAT(serve_help.out + serve_help.err, HasSubstr("--upstream-allow <NETWORKS>"));
  // An IPv4 prefix has at most 32 bits, so /33 cannot be valid. The option parser lets it through
  // and the start-up rejects it, hence status 1. Port 0 asks the system for a free port, so the
  // test depends on no fixed one.
  auto bad_allow = cli.run({"mcp", "serve", "--public-base-url", "http://x", "--bind-addr", "127.0.0.1:0",
                            "--upstream-allow", "10.0.0.0/33"});
  EXPECT_EQ(bad_allow.status, 1);
  EXPECT_THAT(bad_allow.err, ::testing::StartsWith("Error: the upstream allow-list (--upstream-allow or "
                                                   "ORVANE_MCP_UPSTREAM_ALLOW) is not valid\n"));
  auto empty_public = cli.run({"mcp", "serve", "--public-base-url", "", "--bind-addr", "127.0.0.1:0"});
  EXPECT_EQ(empty_public.status, 1);
  EXPECT_THAT(empty_public.err, ::testing::StartsWith("Error: public base URL is not a valid URL: \n"));
  // An option without its value is an error of the grammar, so the status is 2.
  auto no_value = cli.run({"mcp", "serve", "--bind-addr"});
  EXPECT_EQ(no_value.status, 2);
  // `--base-url` belongs to `stdio`; `serve` does not know it.
  auto unknown = cli.run({"mcp", "serve", "--base-url", "x"});
  EXPECT_EQ(unknown.status, 2);
}

// The variables the service cannot start without are named in its long help, one line each.
TEST(McpServeHelp, NamesTheVariablesItReads) {
  auto help = testing::CliRunner().run({"mcp", "serve", "--help"});
  EXPECT_EQ(help.status, 0);
  // The leading line break in each text requires the variable's name to stand at the start of a
  // line.
  for (std::string_view line : {"\nORVANE_MCP_MASTER_KEY (required): 32 random bytes in Base64",
                                "\nORVANE_MCP_SESSION_KEY (required): another 32 random bytes in Base64",
                                "\nORVANE_MCP_ADMIN_EMAIL (optional): the account that signs up with this address"})
    EXPECT_THAT(help.out, HasSubstr(line));
  EXPECT_THAT(help.out, HasSubstr("Required: pass this option or set $ORVANE_MCP_PUBLIC_BASE_URL"));
  // The public URL is described as required in one wording only; this one must not appear beside
  // it.
  EXPECT_THAT(help.out, ::testing::Not(HasSubstr("required if neither is set")));
  // What an operator cannot see otherwise: a quiet start, and all the master key seals.
  EXPECT_THAT(help.out, HasSubstr("Without `-v` it logs to standard error the MCP side's events at info level"));
  EXPECT_THAT(help.out, HasSubstr("the YouTrack client's warnings, such as a failed read of the system's CA"));
  EXPECT_THAT(help.out, HasSubstr("each retried YouTrack request"));
  EXPECT_THAT(help.out, HasSubstr("Its own events come only with `-v`, not even that it started"));
  EXPECT_THAT(help.out, HasSubstr("seals the stored YouTrack tokens and TOTP secrets\n"));
  // The summary stays short.
  auto summary = testing::CliRunner().run({"mcp", "serve", "-h"});
  EXPECT_THAT(summary.out, ::testing::Not(HasSubstr("ORVANE_MCP_MASTER_KEY")));
  EXPECT_THAT(summary.out, HasSubstr("Print help (see more with '--help')"));
}

}  // namespace
}  // namespace orvane
