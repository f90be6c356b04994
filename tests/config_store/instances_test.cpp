/*
 * Covers the naming and lookup of instances, each kept as config-<name>.yml in a store directory
 * beside a config.yml that points to the default one. Two name rules are at work: a strict one for
 * validating, deriving and writing the pointer, and a looser one for resolving, which refuses only
 * names unfit for a file name. Resolving takes the option, then the environment, then the pointer,
 * and does not ask whether the instance exists. The last test fixes how the directory above the
 * store is found.
 */
#include "config_store/instances.h"

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvane::instances {
namespace {

// Success maps to an empty string, so a table can hold the expected outcome in one field.
std::string error_of(const Status& s) { return s ? "" : s.error().to_string(); }

// The first character is judged before the rest, so "1abc" gets the start message although digits
// are fine later on. Trailing and doubled hyphens pass, and so does a name of 300 characters. A
// non-ASCII letter is reported whole, not as its separate UTF-8 bytes.
TEST(InstanceNameTest, Rule) {
  struct Case {
    std::string name, error;
  } cases[] = {
      {"a", ""},
      {"prod-", ""},
      {"a--b", ""},
      {"x42", ""},
      {std::string(300, 'q'), ""},
      {"", "instance name cannot be empty"},
      {"-a", "instance name must start with a lowercase letter: '-a'"},
      {"1abc", "instance name must start with a lowercase letter: '1abc'"},
      {"Prod", "instance name must start with a lowercase letter: 'Prod'"},
      {"my_yt", "instance name contains invalid character '_': only lowercase letters, digits, and '-' allowed"},
      {"abC", "instance name contains invalid character 'C': only lowercase letters, digits, and '-' allowed"},
      {"aé", "instance name contains invalid character 'é': only lowercase letters, digits, and '-' allowed"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(validate_instance_name(c.name)), c.error) << c.name;
}

// The name is the first label of the host in lowercase: Acme.YouTrack.cloud:8443 gives "acme",
// with port and path ignored. IP addresses and single-label hosts are refused, and the label must
// still pass the strict name rule.
TEST(InstanceNameTest, DerivedFromUrl) {
  struct Case {
    std::string url, result;
  } cases[] = {
      {"https://Acme.YouTrack.cloud:8443/youtrack/issues", "acme"},
      {"http://yt-2.example.com", "yt-2"},
      {"http://10.0.0.5:8080/", "cannot derive instance name from IP address 10.0.0.5; pass --instance <name>"},
      {"http://[::1]:8080/", "cannot derive instance name from IP address [::1]; pass --instance <name>"},
      {"http://localhost:8080/",
       "cannot derive instance name from single-label host localhost; pass --instance <name>"},
      {"youtrack.example.com", "parse URL youtrack.example.com: relative URL without a base"},
      {"mailto:someone", "URL has no host: mailto:someone"},
      {"file:///tmp/x", "URL has no host: file:///tmp/x"},
      {"https://my_yt.example.com/",
       "subdomain my_yt is not a valid instance name: instance name contains invalid character '_': only "
       "lowercase letters, digits, and '-' allowed"},
      {"https://9lives.example.com/", "subdomain 9lives is not a valid instance name: instance name must start "
                                      "with a lowercase letter: '9lives'"},
  };
  for (const auto& c : cases) {
    auto r = derive_instance_from_url(c.url);
    // The result column holds the derived name or the error text, whichever the case yields.
    EXPECT_EQ(r ? *r : r.error().to_string(), c.result) << c.url;
  }
}

TEST(InstancesTest, ListsInstanceFilesByBytes) {
  testing::TempHome home;
  Instances store(home.store());
  EXPECT_TRUE(store.list().value().empty());  // no directory yet
  for (auto f : {"config-b.yml", "config-a.yml", "config-Z.yml", "config.yml", "config-.yml", "notes.txt"})
    home.write(std::filesystem::path(".config/orvane-cli") / f, "url: x\n");
  // Byte order puts "Z" (0x5A) before "a" (0x61). "Z" is listed though the strict rule would
  // reject it, while config.yml and config-.yml are left out because they carry no name.
  EXPECT_EQ(store.list().value(), (std::vector<std::string>{"Z", "a", "b"}));
}

// Here an empty or blank file means that no default is set, whereas Config::load treats an empty
// file as an error. Blanks around the name are trimmed, and other keys are ignored. A top-level
// sequence or a duplicate key still fails.
TEST(InstancesTest, DefaultPointerForms) {
  struct Case {
    std::string content;
    std::optional<std::string> result;
    bool ok = true;
  } cases[] = {
      {"", std::nullopt},
      {"  \n\t", std::nullopt},
      {"default: ''\n", std::nullopt},
      {"other: x\n", std::nullopt},
      {"default: '  prod  '\nother: [1]\n", "prod"},
      {"- prod\n", std::nullopt, false},
      {"default: a\ndefault: b\n", std::nullopt, false},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    home.write(".config/orvane-cli/config.yml", c.content);
    auto r = Instances(home.store()).read_default_pointer();
    ASSERT_EQ(r.has_value(), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(*r, c.result) << c.content;
    } else {
      EXPECT_EQ(r.error().message(), "parse " + (home.store() / "config.yml").string());
    }
  }
}

TEST(InstancesTest, PointerRoundTripAndDelete) {
  testing::TempHome home;
  Instances store(home.store());
  // The store directory does not exist at this point, so writing the pointer has to create it.
  ASSERT_TRUE(store.write_default_pointer("prod"));
  EXPECT_EQ(store.read_default_pointer().value(), "prod");
  // Writing applies the strict rule, though resolving would accept a capitalised name.
  EXPECT_EQ(error_of(store.write_default_pointer("Prod")),
            "instance name must start with a lowercase letter: 'Prod'");

  home.write(".config/orvane-cli/config-prod.yml", "url: x\n");
  EXPECT_TRUE(store.instance_exists("prod"));
  ASSERT_TRUE(store.remove("prod"));
  EXPECT_FALSE(store.instance_exists("prod"));
  EXPECT_EQ(store.read_default_pointer().value(), "prod");  // the pointer is left alone
  // Removing an instance twice is an error, not a silent success.
  EXPECT_EQ(error_of(store.remove("prod")), "instance 'prod' does not exist");
}

// A blank value counts as absent and falls through to the next source: "   " with "env" gives
// "env". The chosen name is trimmed, then checked only for fitness as a file name, so "Capital"
// passes. In the error text a control character is shown as a hex escape, so a newline appears as
// \x0a.
TEST(InstancesTest, ResolveOrder) {
  struct Case {
    std::optional<std::string> option, environment, pointer;
    std::string result;
  } cases[] = {
      {"  cli  ", "env", "ptr", "cli"},
      {"   ", "env", "ptr", "env"},
      {std::nullopt, " ", "ptr", "ptr"},
      {std::nullopt, std::nullopt, "gone", "gone"},  // not checked against the files
      {std::nullopt, std::nullopt, std::nullopt,
       "no instance configured. Run `orvane auth login --base-url <url>` to create one."},
      {"../x", std::nullopt, std::nullopt,
       "instance name '../x' cannot be used in a file name: it must not be \".\" or \"..\" or contain '/', '\\' or "
       "control characters"},
      {"a\nb", std::nullopt, std::nullopt,
       "instance name 'a\\x0ab' cannot be used in a file name: it must not be \".\" or \"..\" or contain '/', "
       "'\\' or control characters"},
      {"Capital", std::nullopt, std::nullopt, "Capital"},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    // Without a pointer no config.yml is written, which covers the case where nothing is
    // configured.
    if (c.pointer) home.write(".config/orvane-cli/config.yml", "default: " + *c.pointer + "\n");
    auto r = Instances(home.store())
                 .resolve(c.option ? std::optional<std::string_view>(*c.option) : std::nullopt,
                          {.home = std::nullopt, .xdg_config_home = std::nullopt, .instance = c.environment});
    EXPECT_EQ(r ? *r : r.error().to_string(), c.result);
  }
}

TEST(InstancesTest, CorruptPointerFailsEvenWithAnInstanceGiven) {
  testing::TempHome home;
  home.write(".config/orvane-cli/config.yml", "[unclosed\n");
  auto r = Instances(home.store()).resolve("prod", home.store_environment());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "parse " + (home.store() / "config.yml").string());
}

TEST(InstancesTest, ConfigHome) {
  testing::TempHome home;
  Environment env = home.store_environment();
  EXPECT_EQ(xdg_config_home(env).value(), home.path() / ".config");
  // A non-empty value is used exactly as given: it stays relative and keeps its trailing space.
  env.xdg_config_home = "rel/xdg ";
  EXPECT_EQ(xdg_config_home(env).value(), "rel/xdg ");
  env.xdg_config_home = "";
  // Empty and unset differ for home. An empty one still joins to the relative path ".config",
  // while an unset one is an error. For xdg_config_home, an empty value falls back to home.
  env.home = "";
  EXPECT_EQ(xdg_config_home(env).value(), ".config");
  env.home = std::nullopt;
  EXPECT_EQ(xdg_config_home(env).error().message(), "HOME not set");
}

}  // namespace
}  // namespace orvane::instances
