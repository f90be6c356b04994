#include "web/attempt_limit.h"

#include <gtest/gtest.h>

namespace orvane::web {
namespace {

// A lock is remembered for one window after the moment it began, so that what
// it ended stays ended; after that it neither refuses nor stays in memory.
TEST(AttemptLimit, ALockIsForgottenOneWindowAfterItBegan) {
  AttemptLimit limit(2, 100);
  ASSERT_TRUE(limit.try_attempt(1, 0));
  ASSERT_TRUE(limit.try_attempt(1, 50));  // the second wrong attempt: locked at 50
  EXPECT_FALSE(limit.try_attempt(1, 99));
  // Another account's attempt after the window ends moves the lock aside.
  ASSERT_TRUE(limit.try_attempt(2, 120));
  EXPECT_EQ(limit.remembered(), 2u);
  EXPECT_EQ(limit.last_locked_at(1, 149), 50);

  EXPECT_EQ(limit.last_locked_at(1, 150), std::nullopt);
  ASSERT_TRUE(limit.try_attempt(3, 150));
  EXPECT_EQ(limit.remembered(), 2u);  // accounts 2 and 3
  EXPECT_TRUE(limit.try_attempt(1, 150));
}

}  // namespace
}  // namespace orvane::web
