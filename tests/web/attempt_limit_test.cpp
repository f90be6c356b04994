#include "web/attempt_limit.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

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

// The attempts a key still has at `now`, taken until one is refused: probing
// a key that still has its window creates none, so evicts nothing.
int attempts_left(AttemptLimit& limit, std::int64_t key, std::int64_t now) {
  int left = 0;
  while (left <= limit.max_attempts() && limit.try_attempt(key, now)) ++left;
  return left;
}

// Which window a new key pushes out of a full table: the open one with the
// fewest attempts, the one that began first among equals; a lock only when
// every window is locked, the one that began first, its lock remembered.
TEST(AttemptLimit, ANewKeyPushesOutTheOpenWindowWithTheFewestAttempts) {
  constexpr int kMax = 3;
  struct Case {
    const char* name;
    // Each key's attempts, by their times, in the order they are taken.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> attempts;
    // The window whose count is forgotten.
    std::int64_t gone;
    // When the new key comes.
    std::int64_t now = 50;
  } cases[] = {
      {"fewer attempts, though it began later", {{1, {0, 1}}, {2, {5}}}, 2},
      {"the first to begin among equals", {{1, {5}}, {2, {0}}}, 2},
      {"equals by their start, not their last attempt", {{1, {0, 30}}, {2, {10, 20}}}, 1},
      {"an attempt taken later counts", {{1, {0}}, {2, {5}}, {1, {20}}}, 2},
      {"an open window before a lock", {{1, {0, 1, 2}}, {2, {5, 6}}}, 2},
      {"the first lock to begin when all are locked", {{1, {5, 6, 7}}, {2, {0, 1, 8}}}, 2},
      // Not pushed out: ended, so gone before room is made.
      {"a window that ended, whatever its count", {{1, {0, 1}}, {2, {60}}}, 1, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::int64_t, int> taken;
    for (const auto& [key, times] : c.attempts) taken[key] += static_cast<int>(times.size());
    AttemptLimit limit(kMax, 100, taken.size());  // full
    for (const auto& [key, times] : c.attempts)
      for (std::int64_t at : times) ASSERT_TRUE(limit.try_attempt(key, at));

    ASSERT_TRUE(limit.try_attempt(99, c.now));
    const bool lock_gone = taken[c.gone] == kMax;
    EXPECT_EQ(limit.remembered(), taken.size() + (lock_gone ? 1 : 0));
    EXPECT_EQ(limit.last_locked_at(c.gone, c.now).has_value(), lock_gone);
    for (const auto& [key, count] : taken) {
      if (key != c.gone) {
        EXPECT_EQ(attempts_left(limit, key, c.now), kMax - count) << "key " << key;
      }
    }
    EXPECT_EQ(attempts_left(limit, 99, c.now), kMax - 1);
    // Its count was forgotten (every other window is locked now, so probing
    // it pushes out a lock, which ends no check of this case).
    EXPECT_EQ(attempts_left(limit, c.gone, c.now), kMax);
  }
}

}  // namespace
}  // namespace orvane::web
