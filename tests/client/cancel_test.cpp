// Cancellations and their hooks, and the groups of calls a server stops
// together.
#include "client/cancel.h"

#include "client/call_room.h"
#include "client/client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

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

// Work on a reply stops with its call: the room of a call's budget refuses
// as soon as the running call is cancelled, whatever the budget would still
// give, so a parse of a large reply ends at its next step; a call not
// cancelled takes from its budget.
TEST(CallRoomTest, AReplysParseStopsOnceItsCallIsCancelled) {
  struct Counting final : ReplyBudget {
    bool take(std::size_t) override { return true; }
    bool build(std::size_t bytes) override {
      built += bytes;
      return true;
    }
    std::string refusal() const override { return {}; }
    std::size_t built = 0;
  };
  std::string text = "[0";
  for (int i = 0; i < 100000; ++i) text += ",0";
  text += "]";
  for (const bool cancelled : {false, true}) {
    SCOPED_TRACE(cancelled);
    Counting budget;
    const json::Room room = build_room(budget);
    auto cancellation = std::make_shared<Cancellation>();
    if (cancelled) cancellation->cancel(Cancellation::Cause::expired);
    set_current_cancellation(cancellation.get());
    auto parsed = decode_json("http://yt/api/x", text, &room);
    set_current_cancellation(nullptr);
    EXPECT_EQ(parsed.has_value(), !cancelled);
    if (cancelled)
      EXPECT_EQ(budget.built, 0u);
    else
      EXPECT_GE(budget.built, 100000u * json::kValueBytes);
  }
}

}  // namespace
}  // namespace orvane::client
