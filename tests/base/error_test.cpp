/*
 * Checks how an error gathers context on its way up through nested calls, and that a typed detail
 * attached at the bottom can still be read at the top.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

Result<int> parse_port(bool ok) {
  if (!ok) return fail("invalid digit");
  return 8080;
}

Result<int> load(bool ok) {
  // On failure this returns the error from load at once, so the addition below sees only a real
  // port.
  ORVANE_TRY_ASSIGN(int port, with_context(parse_port(ok), "read port"));
  return port + 1;
}

TEST(ErrorTest, ContextPhrasesStackOutermostFirst) {
  auto r = with_context(load(false), "load instance 'x'");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "load instance 'x'");
  EXPECT_EQ(r.error().causes(), (std::vector<std::string>{"read port", "invalid digit"}));
  EXPECT_EQ(r.error().root_message(), "invalid digit");
  EXPECT_EQ(r.error().to_string(), "load instance 'x': read port: invalid digit");
  EXPECT_EQ(load(true).value(), 8081);
}

TEST(ErrorTest, TypedDetailSurvivesContext) {
  struct Status404 {
    int code;
  };
  Error e = Error::with_detail("HTTP 404", Status404{404}).context("get issue");
  ASSERT_NE(e.detail<Status404>(), nullptr);
  EXPECT_EQ(e.detail<Status404>()->code, 404);
  // Lookup goes by the stored type itself, so the int inside Status404 is not found.
  EXPECT_EQ(e.detail<int>(), nullptr);
  EXPECT_EQ(Error("plain").detail<Status404>(), nullptr);
}

}  // namespace
}  // namespace orvane
