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

// Past its capacity a new key pushes out the window that began first among
// those with attempts left; a locked window goes only when every window is
// locked, and its lock is remembered. Neither table grows past the capacity.
TEST(AttemptLimit, ACapacityEvictsOpenWindowsBeforeLocks) {
  AttemptLimit limit(2, 100, 3);
  ASSERT_TRUE(limit.try_attempt(1, 0));
  ASSERT_TRUE(limit.try_attempt(1, 1));  // 1 locked
  ASSERT_TRUE(limit.try_attempt(2, 2));
  ASSERT_TRUE(limit.try_attempt(3, 3));
  ASSERT_TRUE(limit.try_attempt(4, 4));  // pushes out 2
  EXPECT_TRUE(limit.try_attempt(3, 5));  // 3 kept its count: now locked
  EXPECT_FALSE(limit.try_attempt(3, 5));
  // A flood of fresh keys pushes out only windows with attempts left.
  for (std::int64_t key = 100; key < 10'000; ++key) ASSERT_TRUE(limit.try_attempt(key, 6));
  EXPECT_TRUE(limit.locked(1, 6));
  EXPECT_TRUE(limit.locked(3, 6));
  EXPECT_EQ(limit.remembered(), 3u);
  EXPECT_TRUE(limit.try_attempt(2, 7));  // its count was forgotten
  EXPECT_TRUE(limit.try_attempt(2, 8));  // every window locked now

  ASSERT_TRUE(limit.try_attempt(5, 9));  // pushes out the lock that began first
  EXPECT_FALSE(limit.locked(1, 9));
  EXPECT_EQ(limit.last_locked_at(1, 9), 1);
  EXPECT_TRUE(limit.locked(3, 9));
  // Locks pushed out one after another are remembered up to the capacity.
  for (std::int64_t key = 200; key < 300; ++key) {
    ASSERT_TRUE(limit.try_attempt(key, 10));
    ASSERT_TRUE(limit.try_attempt(key, 10));
  }
  EXPECT_LE(limit.remembered(), 6u);
  EXPECT_EQ(limit.last_locked_at(1, 10), std::nullopt);
}

}  // namespace
}  // namespace orvane::web
