// The turns of the calls whose bytes together pass their account's part:
// a call refused room waits where it stands; the oldest never gives way and
// never runs again; a younger one gives way only when its room lets an older
// one go on, and runs again once that one has ended; a standstill is broken
// on the youngest; one that cannot fit alone is told so whoever holds the
// room.
#include "web/http/held_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "web/http/admission.h"

namespace orvane::web::http {
namespace {

using admission::Holder;
using admission::Side;
using namespace std::chrono_literals;

constexpr std::size_t kKiB = 1024;
// Long enough for any schedule on a loaded machine: a wait still open then
// is one that nothing would ever end.
constexpr auto kNever = 120s;

class HeldCalls : public ::testing::Test {
 protected:
  // 1 MiB for all: an account alone holds at most 512 KiB.
  std::shared_ptr<admission::Ledger> ledger_ =
      std::make_shared<admission::Ledger>(admission::Settings{.calls = 400, .call_bytes = 1024 * kKiB});

  std::unique_ptr<HeldCall> call(std::int64_t account, bool runs_again = true, std::size_t request = kKiB) {
    auto place = ledger_->calls().admit(Holder::account(account), request);
    EXPECT_TRUE(place.has_value());
    return std::make_unique<HeldCall>(ledger_, std::move(*place), nullptr, runs_again);
  }
  std::size_t held(std::int64_t account) const { return ledger_->calls().bytes().held_by(Holder::account(account)); }
  // Until `n` calls wait for their turn.
  void until_waiting(std::size_t n) const {
    while (ledger_->calls().turns().waiting() < n) std::this_thread::yield();
  }
};

// `f` on a thread of its own, as a call's fiber runs.
template <typename F>
auto apart(F f) {
  return std::async(std::launch::async, std::move(f));
}

template <typename T>
T within(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(kNever), std::future_status::ready) << "a wait nothing ends";
  return future.get();
}

TEST_F(HeldCalls, TheOldestWaitsWhereItStandsWhileOnlyTheYoungerCallsWhoseRoomItNeedsGiveWay) {
  auto oldest = call(1);
  auto middle = call(1);
  auto youngest = call(1);
  ASSERT_TRUE(oldest->build(100 * kKiB));
  ASSERT_TRUE(middle->build(150 * kKiB));
  ASSERT_TRUE(youngest->build(150 * kKiB));
  // 603 KiB would pass the account's 512: the youngest's room alone lets it go on.
  auto grown = apart([&] { return oldest->build(200 * kKiB); });
  until_waiting(1);
  EXPECT_FALSE(youngest->build(1)) << "the youngest is told to give way";
  EXPECT_EQ(youngest->refused()->side, Side::holder);
  EXPECT_TRUE(middle->build(1)) << "the middle call's room is not needed";
  auto again = apart([&] { return youngest->run_again(); });
  EXPECT_TRUE(within(grown)) << "the oldest goes on with what it read";
  EXPECT_EQ(oldest->runs(), 0u);
  EXPECT_EQ(held(1), 3 * kKiB + 300 * kKiB + 150 * kKiB + 1);
  // The one that gave way runs again once it is its account's oldest,
  // granted what it held, not before, though room for it comes back.
  middle->release(150 * kKiB);
  EXPECT_EQ(held(1), 3 * kKiB + 300 * kKiB + 1);
  oldest.reset();
  EXPECT_EQ(held(1), 2 * kKiB + 1);
  middle.reset();
  EXPECT_TRUE(within(again));
  EXPECT_EQ(youngest->runs(), 1u);
  EXPECT_TRUE(youngest->build(150 * kKiB)) << "from the room granted to it";
  EXPECT_EQ(held(1), kKiB + 150 * kKiB);
}

// Younger calls holding only their requests give nothing back by giving way:
// they go on, and the oldest waits for them to end.
TEST_F(HeldCalls, YoungerCallsHoldingOnlyTheirRequestsGoOnAndTheOldestWaitsForTheirEnd) {
  auto oldest = call(2, true, kKiB);
  auto first = call(2, true, 200 * kKiB);
  auto second = call(2, true, 200 * kKiB);
  ASSERT_TRUE(oldest->build(100 * kKiB));
  auto grown = apart([&] { return oldest->build(20 * kKiB); });
  until_waiting(1);
  EXPECT_TRUE(first->build(5 * kKiB));
  EXPECT_TRUE(second->build(5 * kKiB));
  first.reset();
  EXPECT_TRUE(within(grown));
  EXPECT_EQ(ledger_->calls().turns().wounds(), 0u);
  EXPECT_TRUE(second->build(kKiB));
}

// A call waiting for room that other accounts hold leaves its own account's
// calls alone: their room would not let it go on.
TEST_F(HeldCalls, AWaitForOtherAccountsRoomHoldsBackNoCallOfItsOwnAccount) {
  auto other = call(9);
  ASSERT_TRUE(other->build(400 * kKiB));
  auto large = call(3);
  auto small = call(3);
  ASSERT_TRUE(large->build(100 * kKiB));
  ASSERT_TRUE(small->build(10 * kKiB));
  auto grown = apart([&] { return large->build(250 * kKiB); });
  until_waiting(1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(small->build(kKiB)) << "a small call goes on beside the wait";
  auto newer = call(3);
  EXPECT_TRUE(newer->build(30 * kKiB)) << "and so does a new one";
  newer.reset();
  other.reset();
  EXPECT_TRUE(within(grown));
  EXPECT_EQ(small->refused(), std::nullopt);
  EXPECT_EQ(ledger_->calls().turns().wounds(), 0u);
}

// A call told to give way that has not yet seen it is not refused once the
// call that told it no longer waits.
TEST_F(HeldCalls, AGiveWayEndsWithTheWaitThatAskedIt) {
  auto other = call(8);
  ASSERT_TRUE(other->build(200 * kKiB));
  auto oldest = call(4);
  auto younger = call(4);
  ASSERT_TRUE(oldest->build(100 * kKiB));
  ASSERT_TRUE(younger->build(200 * kKiB));
  auto grown = apart([&] { return oldest->build(150 * kKiB); });
  until_waiting(1);
  ASSERT_EQ(ledger_->calls().turns().wounds(), 1u);
  // The other account's room comes back first: the oldest is granted it.
  other.reset();
  EXPECT_TRUE(within(grown));
  EXPECT_TRUE(younger->build(kKiB)) << "a give-way outlived the wait that asked it";
  EXPECT_EQ(younger->runs(), 0u);
}

TEST_F(HeldCalls, ACallThatCannotFitAloneIsToldSoWhoeverHoldsTheRoom) {
  struct Case {
    const char* name;
    std::size_t others;  // held by another account's call
    std::size_t asked;   // built at once, or a reply announced
    bool reply;
    bool fits;
  };
  const Case cases[] = {
      {"built past an account's part, the service idle", 0, 600 * kKiB, false, false},
      {"built past an account's part, the service busy", 400 * kKiB, 600 * kKiB, false, false},
      {"a reply announced past it, the service busy", 400 * kKiB, 300 * kKiB, true, false},
      {"a reply announced that fits alone", 400 * kKiB, 200 * kKiB, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = call(10);
    ASSERT_TRUE(c.others == 0 || other->build(c.others));
    auto asking = call(11);
    const bool fits = c.reply ? asking->expects(c.asked) : asking->build(c.asked);
    EXPECT_EQ(fits, c.fits);
    if (!c.fits) {
      EXPECT_EQ(asking->refused()->side, Side::oversized);
      EXPECT_FALSE(asking->run_again());
    }
  }
}

// A reply refused on the transfers' thread is waited for on the call's own,
// and the room granted is the call's for reading it again.
TEST_F(HeldCalls, ARefusedReplyIsWaitedForAndItsRoomKeptForItsReadingAgain) {
  auto older = call(5);
  auto reader = call(5);
  ASSERT_TRUE(older->build(400 * kKiB));
  ASSERT_FALSE(reader->take(100 * kKiB)) << "200 KiB more would pass the account's part";
  auto waited = apart([&] { return reader->wait_for_reply(100 * kKiB); });
  until_waiting(1);
  older->release(400 * kKiB);
  ASSERT_TRUE(within(waited));
  // Another call takes nothing of the room kept for the reply.
  auto third = call(5);
  EXPECT_TRUE(third->build(250 * kKiB));
  EXPECT_TRUE(reader->take(100 * kKiB));
  EXPECT_EQ(held(5), 3 * kKiB + 200 * kKiB + 250 * kKiB);
}

TEST_F(HeldCalls, AStandstillIsBrokenOnTheYoungestNeverTheOldest) {
  struct Case {
    const char* name;
    std::size_t younger_request;
    bool younger_reads;
    bool runs_again;  // the younger one, after giving way
    Side side;
  };
  const Case cases[] = {
      {"the youngest gives back what it read and runs again", kKiB, true, true, Side::holder},
      {"one that may not run again is refused", kKiB, false, false, Side::holder},
      {"one holding only its request is refused", 300 * kKiB, true, false, Side::holder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto oldest = call(6);
    auto younger = call(7, c.younger_reads, c.younger_request);
    ASSERT_TRUE(oldest->build(300 * kKiB));
    if (c.younger_request == kKiB) {
      ASSERT_TRUE(younger->build(300 * kKiB));
    }
    // Each refused for room the other account holds, and waiting for it.
    auto grown = apart([&] { return oldest->build(100 * kKiB); });
    until_waiting(1);
    EXPECT_FALSE(younger->build(100 * kKiB));
    EXPECT_EQ(younger->refused()->side, c.side);
    auto again = apart([&] { return younger->run_again(); });
    if (!c.runs_again) {
      EXPECT_FALSE(within(again));
      younger.reset();
    }
    EXPECT_TRUE(within(grown));
    EXPECT_EQ(oldest->runs(), 0u);
    oldest.reset();
    if (c.runs_again) {
      EXPECT_TRUE(within(again));
      EXPECT_EQ(younger->runs(), 1u);
    }
  }
}

// At a standstill of three accounts, the call whose room lets the oldest go
// on gives way, not the youngest whose room would not, and runs again once
// the oldest has ended.
TEST_F(HeldCalls, AStandstillOfManyAccountsIsBrokenOnTheRoomTheOldestNeeds) {
  auto oldest = call(14);
  auto large = call(15);
  auto small = call(16);
  ASSERT_TRUE(oldest->build(340 * kKiB));
  ASSERT_TRUE(large->build(330 * kKiB));
  ASSERT_TRUE(small->build(90 * kKiB));
  // Each of them then refused, for room the others hold.
  auto grown = apart([&] { return oldest->build(8 * kKiB); });
  until_waiting(1);
  auto large_grown = apart([&] { return large->build(8 * kKiB); });
  until_waiting(2);
  auto small_grown = apart([&] { return small->build(8 * kKiB); });
  EXPECT_FALSE(within(large_grown)) << "the large call gives way";
  auto again = apart([&] { return large->run_again(); });
  EXPECT_TRUE(within(grown));
  EXPECT_TRUE(within(small_grown)) << "the small call's room was not needed";
  EXPECT_EQ(small->runs(), 0u);
  EXPECT_EQ(ledger_->calls().turns().wounds(), 1u);
  oldest.reset();
  EXPECT_TRUE(within(again));
  EXPECT_EQ(large->runs(), 1u);
}

// Where no younger call's giving way lets the oldest go on (the room is a
// writer's), one that gave way takes nothing back before the oldest is
// granted: else it would take it back at once, run again, and nothing would
// ever end the standstill.
TEST_F(HeldCalls, OneThatGaveWayAtAStandstillWaitsForTheOldestToBeGranted) {
  auto oldest = call(17);
  auto writer = call(18);
  auto small = call(19);
  writer->writing();
  ASSERT_TRUE(oldest->build(345 * kKiB));
  ASSERT_TRUE(writer->build(335 * kKiB));
  ASSERT_TRUE(small->build(70 * kKiB));
  // Each then refused; the small call's room would let neither other go on.
  auto grown = apart([&] { return oldest->build(8 * kKiB); });
  until_waiting(1);
  auto written = apart([&] { return writer->build(8 * kKiB); });
  until_waiting(2);
  auto small_grown = apart([&] { return small->build(20 * kKiB); });
  EXPECT_FALSE(within(small_grown)) << "giving way loses nothing of the answer: it is tried first";
  auto again = apart([&] { return small->run_again(); });
  EXPECT_FALSE(within(written)) << "then the writer is refused";
  EXPECT_EQ(writer->refused()->side, Side::holder);
  writer.reset();
  EXPECT_TRUE(within(grown));
  EXPECT_TRUE(within(again));
  EXPECT_EQ(small->runs(), 1u);
}

// A call that wrote is never told to give way: the oldest waits for it to end.
TEST_F(HeldCalls, TheOldestWaitsForAYoungerCallThatWrote) {
  auto oldest = call(12);
  auto writer = call(12);
  writer->writing();
  ASSERT_TRUE(writer->build(300 * kKiB));
  auto grown = apart([&] { return oldest->build(300 * kKiB); });
  until_waiting(1);
  EXPECT_TRUE(writer->build(10 * kKiB));
  writer.reset();
  EXPECT_TRUE(within(grown));
  EXPECT_EQ(ledger_->calls().turns().wounds(), 0u);
}

// What is freed is given back as it is freed, never past the call's request.
TEST_F(HeldCalls, WhatIsFreedIsGivenBack) {
  auto held_call = call(13);
  ASSERT_TRUE(held_call->take(100 * kKiB));
  ASSERT_TRUE(held_call->build(50 * kKiB));
  EXPECT_EQ(held(13), kKiB + 250 * kKiB);
  held_call->release_reply(100 * kKiB);
  EXPECT_EQ(held(13), kKiB + 50 * kKiB);
  held_call->release(80 * kKiB);
  EXPECT_EQ(held(13), kKiB);
}

// A call's script in a random round: its request, the steps it builds (or
// frees, when negative), and whether it writes before its step `writes_at`.
struct Script {
  std::int64_t account;
  std::size_t request;
  std::vector<long> steps;
  bool reads;
  std::size_t writes_at;
};

// Runs a call's script to its end as the transport runs a tool: again from
// its start while it may; whether it was answered.
bool run_script(HeldCall& held_call, const Script& script) {
  for (;;) {
    bool refused = false;
    std::size_t holding = 0;
    for (std::size_t i = 0; i < script.steps.size() && !refused; ++i) {
      if (i == script.writes_at) held_call.writing();
      const long step = script.steps[i];
      if (step >= 0) {
        refused = !held_call.build(static_cast<std::size_t>(step));
        if (!refused) holding += static_cast<std::size_t>(step);
      } else {
        const std::size_t freed = std::min(holding, static_cast<std::size_t>(-step));
        held_call.release(freed);
        holding -= freed;
      }
      if (i % 3 == 0) std::this_thread::yield();
    }
    if (!refused) return true;
    if (!held_call.run_again()) return false;
  }
}

// Random rounds of one account's calls against the model the turns promise:
// every reading call whose need fits beside the others' requests is
// answered, none waits for ever, and all together never hold more than the
// bound.
TEST_F(HeldCalls, RandomRoundsOfOneAccountsCallsAreAllAnswered) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::size_t bound = 2 * (64 * kKiB << (random() % 6));  // an account alone: 64 KiB to 2 MiB
    auto ledger = std::make_shared<admission::Ledger>(admission::Settings{.calls = 400, .call_bytes = bound});
    const std::size_t part = bound / 2;
    const std::size_t calls = 2 + random() % 15;
    const std::size_t request = part / (16 * 16);
    std::vector<Script> scripts;
    for (std::size_t c = 0; c < calls; ++c) {
      Script script{1, request, {}, random() % 5 != 0, SIZE_MAX};
      // What fits beside every other call's request.
      const std::size_t need = part - calls * request - random() % (part / 4);
      std::size_t total = 0, now = 0;
      while (total < need) {
        const std::size_t step = std::min<std::size_t>(need - total, 1 + random() % (part / 8));
        script.steps.push_back(static_cast<long>(step));
        total += step;
        now += step;
        if (random() % 4 == 0) {
          const std::size_t freed = random() % (now + 1);
          script.steps.push_back(-static_cast<long>(freed));
          now -= freed;
        }
      }
      if (!script.reads || random() % 3 == 0) script.writes_at = random() % script.steps.size();
      scripts.push_back(std::move(script));
    }
    std::vector<std::unique_ptr<HeldCall>> held;
    for (const Script& script : scripts) {
      auto place = ledger->calls().admit(Holder::account(script.account), script.request);
      ASSERT_TRUE(place.has_value());
      held.push_back(std::make_unique<HeldCall>(ledger, std::move(*place), nullptr, script.reads));
    }
    std::atomic<std::size_t> most = 0;
    std::vector<std::future<bool>> answered;
    for (std::size_t c = 0; c < calls; ++c) {
      answered.push_back(apart([&, c] {
        const bool ok = run_script(*held[c], scripts[c]);
        std::size_t seen = most.load(), now = ledger->calls().bytes().held();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        held[c].reset();
        return ok;
      }));
    }
    for (std::size_t c = 0; c < calls; ++c) {
      ASSERT_EQ(answered[c].wait_for(kNever), std::future_status::ready) << "call " << c << " waits for ever";
      // A reader is answered; so is a writer, but where the only way on was
      // to refuse it (it held room and could not give way).
      if (scripts[c].reads && scripts[c].writes_at == SIZE_MAX) {
        EXPECT_TRUE(answered[c].get()) << "call " << c;
      }
    }
    EXPECT_LE(most.load(), bound);
    EXPECT_EQ(ledger->calls().bytes().held(), 0u);
  }
}

// Many accounts whose calls grow past their parts at once: every call ends,
// none told it cannot fit, and all together never hold more than the bound.
TEST_F(HeldCalls, ManyAccountsCallsAllEndWithinTheBound) {
  constexpr int kAccounts = 6, kCalls = 4;
  std::atomic<std::size_t> most = 0;
  std::atomic<int> done = 0, refused = 0;
  std::latch admitted(kAccounts * kCalls);
  std::vector<std::thread> threads;
  for (int a = 0; a < kAccounts; ++a) {
    for (int c = 0; c < kCalls; ++c) {
      threads.emplace_back([&, a] {
        auto held_call = call(20 + a);
        admitted.arrive_and_wait();
        // Each needs 465 KiB at its most, nearly what its account alone may hold.
        Script script{20 + a, kKiB, std::vector<long>(58, 8 * kKiB), true, SIZE_MAX};
        if (run_script(*held_call, script)) {
          ++done;
        } else {
          EXPECT_NE(held_call->refused()->side, Side::oversized);
          ++refused;
        }
        std::size_t now = ledger_->calls().bytes().held(), seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      });
    }
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(done + refused, kAccounts * kCalls);
  EXPECT_EQ(done, kAccounts * kCalls) << "each fits alone, and the oldest goes on";
  EXPECT_LE(most, ledger_->calls().bytes().bound());
  EXPECT_EQ(ledger_->calls().bytes().held(), 0u);
}

}  // namespace
}  // namespace orvane::web::http
