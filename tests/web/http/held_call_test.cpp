// The order of an account's calls whose bytes together pass its part: the
// oldest goes on, the younger that wrote nothing give way and run again once
// an older one has ended, a call that wrote never runs again, and one that
// cannot fit alone is told so.
#include "web/http/held_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "web/http/admission.h"

namespace orvane::web::http {
namespace {

using admission::Holder;
using admission::Side;

constexpr std::size_t kKiB = 1024;

class HeldCalls : public ::testing::Test {
 protected:
  // 1 MiB for all: an account alone holds at most 512 KiB.
  std::shared_ptr<admission::Ledger> ledger_ =
      std::make_shared<admission::Ledger>(admission::Settings{.calls = 400, .call_bytes = 1024 * kKiB});

  std::unique_ptr<HeldCall> call(std::int64_t account, bool runs_again = true) {
    auto place = ledger_->calls().admit(Holder::account(account), kKiB);
    EXPECT_TRUE(place.has_value());
    return std::make_unique<HeldCall>(ledger_, std::move(*place), nullptr, runs_again);
  }
  std::size_t held(std::int64_t account) const { return ledger_->calls().bytes().held_by(Holder::account(account)); }
};

// `call->run_again()` on a thread of its own, as the call's fiber waits.
std::future<bool> run_again_apart(HeldCall& call) {
  return std::async(std::launch::async, [&call] { return call.run_again(); });
}

TEST_F(HeldCalls, TheOldestRefusedForRoomItsYoungerCallsHoldRunsAgainOnceTheyGaveWay) {
  auto oldest = call(1);
  auto younger = call(1);
  ASSERT_TRUE(oldest->build(100 * kKiB));
  ASSERT_TRUE(younger->build(250 * kKiB));
  ASSERT_FALSE(oldest->build(200 * kKiB));
  EXPECT_EQ(oldest->refused()->side, Side::holder);
  auto oldest_again = run_again_apart(*oldest);
  // Told to give way: its next charge is refused though it would fit.
  while (younger->build(1)) std::this_thread::yield();
  auto younger_again = run_again_apart(*younger);
  ASSERT_TRUE(oldest_again.get());
  EXPECT_EQ(oldest->refused(), std::nullopt);
  EXPECT_TRUE(oldest->build(400 * kKiB));
  // The younger one waits for the oldest to end, then runs again.
  std::atomic<bool> ended = false;
  std::thread end([&] {
    ended = true;
    oldest.reset();
  });
  EXPECT_TRUE(younger_again.get());
  EXPECT_TRUE(ended);
  end.join();
  EXPECT_TRUE(younger->build(400 * kKiB));
  EXPECT_EQ(younger->runs(), 1u);
}

TEST_F(HeldCalls, RefusedCallsRunAgainOnlyWhenTheyMay) {
  struct Case {
    const char* name;
    bool runs_again;
    bool wrote;
    std::size_t first, then;  // built by the younger call before and once refused
    bool again;
    Side side;
  };
  const Case cases[] = {
      {"a read refused beside an older call", true, false, 10 * kKiB, 400 * kKiB, true, Side::holder},
      {"a call that wrote", true, true, 10 * kKiB, 400 * kKiB, false, Side::holder},
      {"a tool not to be run twice", false, false, 10 * kKiB, 400 * kKiB, false, Side::holder},
      {"a call past what an account alone may hold", true, false, 10 * kKiB, 600 * kKiB, false, Side::oversized},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto older = call(2);
    ASSERT_TRUE(older->build(200 * kKiB));
    auto younger = call(2, c.runs_again);
    if (c.wrote) younger->writing();
    ASSERT_TRUE(younger->build(c.first));
    ASSERT_FALSE(younger->build(c.then));
    EXPECT_EQ(younger->refused()->side, c.side);
    auto again = run_again_apart(*younger);
    older.reset();
    EXPECT_EQ(again.get(), c.again);
    // Given back to its request when it runs again, else kept until it ends.
    EXPECT_EQ(held(2), c.again ? kKiB : kKiB + c.first);
  }
}

// A call that wrote is not told to give way: the oldest waits for it to end.
TEST_F(HeldCalls, TheOldestWaitsForAYoungerCallThatWrote) {
  auto oldest = call(3);
  auto writer = call(3);
  writer->writing();
  ASSERT_TRUE(writer->build(300 * kKiB));
  ASSERT_FALSE(oldest->build(300 * kKiB));
  auto again = run_again_apart(*oldest);
  EXPECT_TRUE(writer->build(10 * kKiB));
  std::atomic<bool> ended = false;
  std::thread end([&] {
    ended = true;
    writer.reset();
  });
  EXPECT_TRUE(again.get());
  EXPECT_TRUE(ended);
  end.join();
  EXPECT_TRUE(oldest->build(300 * kKiB));
}

// What is freed is given back as it is freed, never past the call's request.
TEST_F(HeldCalls, WhatIsFreedIsGivenBack) {
  auto held_call = call(4);
  ASSERT_TRUE(held_call->take(100 * kKiB));
  ASSERT_TRUE(held_call->build(50 * kKiB));
  EXPECT_EQ(held(4), kKiB + 250 * kKiB);
  held_call->release_reply(100 * kKiB);
  EXPECT_EQ(held(4), kKiB + 50 * kKiB);
  held_call->release(80 * kKiB);
  EXPECT_EQ(held(4), kKiB);
}

// Many accounts whose calls grow past their parts, give way and run again:
// every call ends, most with what they need, the others held back by other
// accounts' calls and told so; all together never hold more than the bound.
TEST_F(HeldCalls, ManyAccountsCallsAllEndWithinTheBound) {
  constexpr int kAccounts = 6, kCalls = 4;
  std::atomic<std::size_t> most = 0, runs = 0;
  std::atomic<int> done = 0, held_back = 0;
  std::latch admitted(kAccounts * kCalls);
  std::vector<std::thread> threads;
  for (int a = 0; a < kAccounts; ++a) {
    for (int c = 0; c < kCalls; ++c) {
      threads.emplace_back([&, a] {
        auto held_call = call(10 + a);
        admitted.arrive_and_wait();
        for (;;) {
          bool refused = false;
          // Each needs 465 KiB at its most, nearly what its account alone may hold.
          for (int step = 0; step < 58 && !refused; ++step) {
            refused = !held_call->build(8 * kKiB);
            std::this_thread::yield();
            std::size_t now = ledger_->calls().bytes().held();
            std::size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {}
          }
          if (!refused) {
            ++done;
            break;
          }
          if (held_call->run_again()) continue;
          // Held back by other accounts' calls where it was last: told so, never that it cannot fit.
          EXPECT_EQ(held_call->refused()->side, Side::holder);
          ++held_back;
          break;
        }
        runs += held_call->runs();
      });
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(done + held_back, kAccounts * kCalls);
  EXPECT_GT(done, 0);
  EXPECT_GT(runs, 0u) << "no call ever passed its part";
  EXPECT_LE(most, ledger_->calls().bytes().bound());
  EXPECT_EQ(ledger_->calls().bytes().held(), 0u);
}

}  // namespace
}  // namespace orvane::web::http
