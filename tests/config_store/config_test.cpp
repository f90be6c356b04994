/*
 * Exercises how a YAML config file becomes a Config, is edited by key and is written back. Cases
 * that need files get a fresh temporary home, so no state passes between them. Loading by path
 * comes first, then saving with its exact bytes and file mode, then the active lookup, which picks
 * a file from an explicit path, an instance name or the store's default pointer. That lookup
 * returns the config together with its source, and the source is what a later save needs to reach
 * the same file.
 */
#include "config_store/config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvane::config {
namespace {

// A file named by --config: its login has no instance to name.
const std::string kNotFound = "please run 'orvane auth login --base-url <url>'";

// Unknown keys are tolerated whatever their type, while a sequence at the top, a repeated key or a
// second document fails. An empty file fails too, yet a bare "---" loads with empty fields.
TEST(ConfigTest, FileForms) {
  struct Case {
    std::string content;
    bool ok;
    std::string url, sprint;
  } cases[] = {
      {"url: https://a.example\ntoken: perm:x\n", true, "https://a.example", ""},
      {"url: u\ntoken: t\ndefault_sprint: S 1\nextra: [1]\n", true, "u", "S 1"},
      {"---\n", true, "", ""},
      {"", false, "", ""},
      {"- url\n", false, "", ""},
      {"url: a\nurl: b\n", false, "", ""},
      {"url: a\n---\nurl: b\n", false, "", ""},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    home.write("c.yml", c.content);
    auto r = Config::load(home.path() / "c.yml");
    ASSERT_EQ(r.has_value(), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(r->url, c.url);
      EXPECT_EQ(r->default_sprint, c.sprint);
    } else {
      // Every rejected form reports the same outer message, so the path is the only detail that
      // varies.
      EXPECT_EQ(r.error().message(), "parse " + (home.path() / "c.yml").string()) << c.content;
    }
  }
}

// Loading starts from a file with mode 0644, so the final 0600 proves that save tightens a file
// that already exists. The token keeps its quotes because a plain true would read back as a
// boolean.
TEST(ConfigTest, SaveWritesKnownMembersOnlyWithOwnerOnlyMode) {
  testing::TempHome home;
  auto path = home.path() / "c.yml";
  home.write("c.yml", "url: u\ntoken: 'true'\nextra: dropped\nboard_name: ''\n");
  ::chmod(path.c_str(), 0644);
  auto config = Config::load(path).value();
  EXPECT_EQ(config.token.expose(), "true");
  ASSERT_TRUE(config.save(path));
  EXPECT_EQ(home.read("c.yml"), "url: u\ntoken: \"true\"\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(config.set_value("sprint", "Sprint 4"));
  ASSERT_TRUE(config.set_value("board", "Main"));
  ASSERT_TRUE(config.save(path));
  EXPECT_EQ(home.read("c.yml"), "url: u\ntoken: \"true\"\ndefault_sprint: Sprint 4\nboard_name: Main\n");
  // An empty value clears the key: the default_sprint line disappears from the file instead of
  // being written as an empty string.
  ASSERT_TRUE(config.set_value("sprint", ""));
  ASSERT_TRUE(config.save(path));
  EXPECT_EQ(home.read("c.yml"), "url: u\ntoken: \"true\"\nboard_name: Main\n");
}

TEST(ConfigTest, SetValueKeys) {
  Config config;
  ASSERT_TRUE(config.set_value("token", " spaced "));
  EXPECT_EQ(config.token.expose(), " spaced ");
  ASSERT_TRUE(config.set_value("url", ""));
  // Keys are case-sensitive, and a rejected key must leave the config as it was, which the last
  // check confirms.
  auto bad = config.set_value("Token", "x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "unknown config key: Token (valid: url, token, sprint, board)");
  EXPECT_EQ(config.token.expose(), " spaced ");
}

TEST(ConfigTest, ExplicitFileNeverReadsTheStore) {
  testing::TempHome home;
  // Unclosed YAML acts as a tripwire: if the store were read, the error would be a parse failure,
  // not the missing path.
  home.write(".config/orvane-cli/config.yml", "[corrupt\n");
  auto missing = home.path() / "nope.yml";
  // The path wins even though an instance name is passed as well.
  auto r = Config::load_active(missing, "prod", home.store_environment());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "config file not found at " + missing.string() + ", " + kNotFound);
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"No such file or directory"});

  home.write("mine.yml", "url: u\ntoken: t\n");
  auto ok = Config::load_active(home.path() / "mine.yml", std::nullopt, home.store_environment());
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->source.label(), (home.path() / "mine.yml").string());
}

TEST(ConfigTest, ActiveInstance) {
  testing::TempHome home;
  home.write(".config/orvane-cli/config.yml", "default: prod\n");
  home.write(".config/orvane-cli/config-prod.yml", "url: https://p.example\ntoken: t\n");
  auto r = Config::load_active(std::nullopt, std::nullopt, home.store_environment());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->config.url, "https://p.example");
  EXPECT_EQ(r->source.label(), "instance 'prod'");

  // Saving back goes to the instance file.
  ASSERT_TRUE(r->config.set_value("board", "B"));
  // The source returned by the load selects the target, so the save needs no second lookup of the
  // pointer.
  ASSERT_TRUE(r->config.save_to(r->source, home.store_environment()));
  EXPECT_EQ(home.read(".config/orvane-cli/config-prod.yml"), "url: https://p.example\ntoken: t\nboard_name: B\n");

}

// The hint's login makes the instance that was asked for, not one named after the URL.
TEST(ConfigTest, MissingInstanceHintNamesIt) {
  struct Case {
    std::string name, login;
  } cases[] = {
      {"staging", "orvane auth login --base-url <url> --instance staging"},
      {"yt.example-2", "orvane auth login --base-url <url> --instance yt.example-2"},
      {"my work", "orvane auth login --base-url <url> --instance \"my work\""},
      {"a$b`c\"d", "orvane auth login --base-url <url> --instance \"a\\$b\\`c\\\"d\""},
  };
  // A plain name goes into the command bare. One with a space or shell characters is wrapped in
  // double quotes, with $, ` and " escaped by a backslash, so that the hint can be pasted into a
  // shell.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    home.write(".config/orvane-cli/config.yml", "default: prod\n");
    auto missing = Config::load_active(std::nullopt, c.name, home.store_environment());
    ASSERT_FALSE(missing);
    auto path = (home.store() / ("config-" + c.name + ".yml")).string();
    // The chain runs from the outermost context to the system error.
    EXPECT_EQ(missing.error().chain(),
              (std::vector<std::string>{"load instance '" + c.name + "' from " + path,
                                        "config file not found at " + path + ", please run '" + c.login + "'",
                                        "No such file or directory"}));
  }
}

TEST(ConfigTest, UnsafeInstanceNameTouchesNoFile) {
  testing::TempHome home;
  home.write("x.yml", "url: outside\ntoken: t\n");
  auto r = Config::load_active(std::nullopt, "../x", home.store_environment());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("cannot be used in a file name"), std::string::npos);
  EXPECT_FALSE(Config{}.save_to(ConfigSource::Instance{"../../x"}, home.store_environment()));
  EXPECT_EQ(home.read("x.yml"), "url: outside\ntoken: t\n");
  // Neither the load nor the save may create the store directory, so the name has to be refused
  // before any directory is made.
  EXPECT_FALSE(std::filesystem::exists(home.store()));
}

}  // namespace
}  // namespace orvane::config
