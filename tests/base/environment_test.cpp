#include "base/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace orvane {
namespace {

TEST(Environment, FixedTablesAnswerAloneAndShareWhatIsTaken) {
  auto env = Environment::fixed({{"PATH", "/fixed"}, {"EMPTY", ""}, {"KEY", "k"}});
  EXPECT_EQ(env.get("PATH"), "/fixed");
  EXPECT_FALSE(env.get("HOME"));  // the process has one; the table does not
  EXPECT_FALSE(env.is_set_non_empty("EMPTY"));
  EXPECT_TRUE(env.is_set_non_empty("KEY"));
  const auto copy = env;
  EXPECT_EQ(env.take("KEY"), "k");
  EXPECT_FALSE(copy.get("KEY"));
  EXPECT_FALSE(env.take("KEY"));
  EXPECT_FALSE(Environment{}.get("PATH"));
}

// The one test of the process table: a name no shell sets, put in place
// with a buffer of the test's own so that its bytes can be looked at after.
TEST(Environment, TakingFromTheProcessWipesAndUnsets) {
  static char entry[] = "ORVANE_BASE_ENVIRONMENT_TEST_KEY=secret-bytes";
  constexpr const char* kName = "ORVANE_BASE_ENVIRONMENT_TEST_KEY";
  ASSERT_EQ(::putenv(entry), 0);
  auto env = Environment::process();
  EXPECT_EQ(env.get(kName), "secret-bytes");
  EXPECT_EQ(env.take(kName), "secret-bytes");
  EXPECT_EQ(std::getenv(kName), nullptr);
  EXPECT_FALSE(env.get(kName));
  EXPECT_EQ(std::string(entry, std::strlen(kName) + 1), std::string(kName) + "=");
  EXPECT_EQ(std::string(entry + std::strlen(kName) + 1, std::strlen("secret-bytes")), std::string(12, '\0'));
}

}  // namespace
}  // namespace orvane
