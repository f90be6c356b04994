#include "cli/command_client.h"

#include <fmt/format.h>
#include <gmock/gmock.h>


#include "client/client.h"
#include "config_store/config.h"
#include "support/cli_runner.h"
#include "support/fake_youtrack.h"
#include "support/temp_home.h"

namespace orvane::cli {
namespace {

using ::testing::HasSubstr;

config::Config config_of(std::string url, std::string token) {
  config::Config config;
  config.url = std::move(url);
  config.token.replace(std::move(token));
  return config;
}

TEST(ClientFromConfigTest, NeedsUrlAndToken) {
  const std::string message = "url and token must be set; run 'orvane auth login --base-url <url>'";
  config::Config config;
  config.url = "https://yt.example.com/";
  auto missing_token = client_from_config(config);
  ASSERT_FALSE(missing_token);
  EXPECT_EQ(missing_token.error().to_string(), message);

  config.token.replace("perm:x");
  auto ok = client_from_config(config);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->base_url(), "https://yt.example.com");

  config.url.clear();
  EXPECT_FALSE(client_from_config(config));
  config.url = "   ";  // blanks count as set, and the URL parser refuses them
  auto blank = client_from_config(config);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "the `url` setting is refused");
}

// The refusal names the setting and carries the parser's reason; nothing is
// tried, so no retry pause passes.
TEST(ClientFromConfigTest, RefusedBaseUrlNamesTheSetting) {
  auto made = client_from_config(config_of("https://example.com%00.attacker.net/", "perm:x"));
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().chain(),
            (std::vector<std::string>{"the `url` setting is refused",
                                      "invalid base URL https://example.com%00.attacker.net/: invalid domain character"}));

  testing::TempHome home;
  home.write("c.yml", "url: https://example.com%00.attacker.net/\ntoken: perm:x\n");
  auto r = testing::CliRunner().home(home.path()).run({"--config", (home.path() / "c.yml").string(), "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: the `url` setting is refused"));
  EXPECT_THAT(r.err, HasSubstr("invalid domain character"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("transport")));
}

// Another scheme, or an authority the HTTP client would read otherwise, is
// refused before anything is sent (and so before any retry), and the URL's
// password is never shown.
TEST(ClientFromConfigTest, BaseUrlsOnlyAnHttpClientReadsAlikeAreTaken) {
  testing::FakeYouTrack yt;
  const std::string at = fmt::format("127.0.0.1:{}/", yt.port());
  struct Case {
    std::string url, reason;
  } cases[] = {
      {"ftp://u:s3cr3tpw@" + at, "invalid base URL ftp://***@" + at + ": scheme ftp is not http or https"},
      {"http://evil.invalid\\@" + at, "invalid base URL http://***@" + at + ": backslash in the authority"},
      {"http://" + at + "#x", "invalid base URL http://" + at + "#x: a base URL cannot hold a fragment (the part from \"#\")"},
      {"http://" + at + "?x", "invalid base URL http://" + at + "?x: a base URL cannot hold a query (the part from \"?\")"},
  };
  for (const auto& c : cases) {
    for (std::vector<std::string> command : {std::vector<std::string>{"list"}, {"server", "version"}}) {
      SCOPED_TRACE(c.url + " " + command.front());
      testing::TempHome home;
      home.write("c.yml", fmt::format("url: '{}'\ntoken: perm:x\n", c.url));
      command.insert(command.begin(), {"--config", (home.path() / "c.yml").string()});
      auto r = testing::CliRunner().home(home.path()).run(command);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "Error: the `url` setting is refused\n\nCaused by:\n    " + c.reason + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
  EXPECT_TRUE(yt.journal().empty());
}

// The report of a failed connection says each sentence once, the cause
// below the message only when the message does not hold it.
TEST(ClientFromConfigTest, ATransportFailureIsToldOnce) {
  testing::TempHome home;
  home.write("c.yml", fmt::format("url: 'http://127.0.0.1:{}'\ntoken: perm:x\n", testing::closed_port()));
  auto r = testing::CliRunner().home(home.path()).run({"--config", (home.path() / "c.yml").string(), "list"});
  EXPECT_EQ(r.status, 1);
  for (const std::string sentence : {"Failed to connect to 127.0.0.1", "Couldn't connect to server"}) {
    const auto first = r.err.find(sentence);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(first, r.err.rfind(sentence)) << r.err;
  }
}

// One client per configuration, built once and shared by the slot's copies;
// a later configuration never gets the client of an earlier one.
TEST(ClientSlotTest, OneClientPerConfiguration) {
  int made = 0;
  const ClientFactory make = [&](const config::Config& c) {
    ++made;
    return client::Client::create(c.url, c.token.expose());
  };
  ClientSlot slot;
  const ClientSlot copy = slot;
  const auto a = config_of("http://127.0.0.1:1", "t");
  const auto b = config_of("http://127.0.0.1:2", "t");
  const auto b_other_token = config_of("http://127.0.0.1:2", "u");

  const client::Client& first = slot.get(a, make).value();
  EXPECT_EQ(&ClientSlot(copy).get(a.clone(), make).value().get(), &first);
  EXPECT_EQ(slot.get(b, make).value().get().base_url(), "http://127.0.0.1:2");
  EXPECT_NE(&slot.get(b_other_token, make).value().get(), &slot.get(b, make).value().get());
  EXPECT_EQ(made, 3);
  EXPECT_EQ(&slot.get(a, make).value().get(), &first);

  const ClientFactory refuse = [](const config::Config&) -> Result<client::Client> { return fail("no client"); };
  auto refused = slot.get(config_of("http://127.0.0.1:3", "t"), refuse);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "no client");
}

}  // namespace
}  // namespace orvane::cli
