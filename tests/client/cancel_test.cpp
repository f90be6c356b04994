// Cancellations and their hooks, and the groups of calls a server stops
// together.
#include "client/cancel.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace orvane::client {
namespace {

// A hook runs once, on the cancel or at once when hung on a cancelled call;
// a hook released after a newer one took its place leaves the newer one.
TEST(CancellationTest, AHookRunsOnceAndAReleasedOneLeavesItsSuccessor) {
  auto cancellation = std::make_shared<Cancellation>();
  int first = 0, second = 0, late = 0;
  {
    auto stale = cancellation->on_cancel([&] { ++first; });
    auto current = cancellation->on_cancel([&] { ++second; });
    stale = Cancellation::Hook();
    cancellation->cancel();
    cancellation->cancel();
  }
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(cancellation->cancelled());
  auto after = cancellation->on_cancel([&] { ++late; });
  EXPECT_EQ(late, 1);

  // A released hook no longer runs.
  auto untouched = std::make_shared<Cancellation>();
  std::optional<Cancellation::Hook> hook = untouched->on_cancel([&] { ++late; });
  hook.reset();
  untouched->cancel();
  EXPECT_EQ(late, 1);
}

// cancel_all stops the calls in the group and every call that joins after
// it; a call that left before is not touched.
TEST(CancelGroupTest, ACallJoiningACancelledGroupIsCancelled) {
  CancelGroup group;
  auto left = std::make_shared<Cancellation>();
  auto running = std::make_shared<Cancellation>();
  std::optional<CancelGroup::Member> gone(std::in_place, group, left);
  gone.reset();
  CancelGroup::Member member(group, running);
  EXPECT_FALSE(running->cancelled());
  group.cancel_all();
  EXPECT_TRUE(running->cancelled());
  EXPECT_FALSE(left->cancelled());

  auto joining = std::make_shared<Cancellation>();
  CancelGroup::Member late(group, joining);
  EXPECT_TRUE(joining->cancelled());
}

}  // namespace
}  // namespace orvane::client
