#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "web/http/admission.h"

namespace orvane::testing {
namespace {

using web::http::Admission;
using web::http::admission::Bound;
using web::http::admission::CallShares;
using web::http::admission::fair_admits;
using web::http::admission::FairShare;
using web::http::admission::Holder;
using web::http::admission::Refusal;
using web::http::admission::Side;

TEST(FairAdmits, TheKthLargestHolderHoldsAtMostAKthOfWhatStaysFree) {
  struct Case {
    std::size_t bound, total, holding, units, larger;
    bool admitted;
  };
  const Case cases[] = {
      {100, 0, 0, 50, 0, true},      // alone: half the bound
      {100, 0, 0, 51, 0, false},
      {100, 50, 50, 1, 0, false},    // alone at half: refused
      {100, 50, 0, 25, 0, true},     // the others hold no more than it would: half of what is left
      {100, 50, 0, 26, 0, false},
      {100, 50, 0, 16, 1, true},     // one holds more: a second place, half of what stays free
      {100, 50, 0, 17, 1, false},
      {100, 60, 0, 10, 2, true},     // two hold more: a third of what stays free
      {100, 60, 0, 11, 2, false},
      {100, 90, 0, 1, 8, true},      // a one-unit newcomer behind eight larger holders
      {100, 90, 0, 1, 9, false},
      {100, 99, 0, 1, 0, false},     // nothing would stay free
      {100, 98, 0, 1, 0, true},      // one that holds nothing gets the last but one
      {100, 100, 0, 1, 0, false},    // full
      {100, 120, 0, 1, 0, false},    // past the bound (it shrank): nothing
      {100, 60, 40, 0, 5, true},     // nothing more is always admitted
      {0, 0, 0, 1, 0, false},
      {SIZE_MAX, SIZE_MAX - 1, 0, 2, 0, false},          // no overflow
      {SIZE_MAX, 0, 0, SIZE_MAX / 4, SIZE_MAX, false},  // nor here
  };
  for (const auto& c : cases)
    EXPECT_EQ(fair_admits(c.bound, c.total, c.holding, c.units, c.larger), c.admitted)
        << c.bound << " " << c.total << " " << c.holding << " " << c.units << " " << c.larger;
}

// However many holders, one after another, fill the bound as greedily as
// they may, one that holds nothing still gets a small place, and the
// greediest is refused. With places of one unit each (calls), where a new
// holder's first unit costs what every greedy one's did.
TEST(FairShare, GreedyHoldersLeaveRoomForOneThatHoldsLittle) {
  struct Case {
    std::size_t bound, step;
    std::vector<int> greedy;
  };
  const Case cases[] = {
      {256, 4, {1, 4, 8, 16, 64}},
      {400, 1, {1, 4, 8, 16, 24}},
  };
  for (const Case& c : cases) {
    for (int greedy : c.greedy) {
      SCOPED_TRACE(::testing::Message() << "bound " << c.bound << ", steps of " << c.step << ", " << greedy
                                        << " greedy holders");
      FairShare share(c.bound);
      std::vector<FairShare::Ticket> tickets;
      for (int h = 0; h < greedy; ++h)
        while (auto ticket = share.enter(Holder::account(h), c.step)) tickets.push_back(std::move(*ticket));
      EXPECT_LE(share.held(), share.bound());
      auto first = share.admit(Holder::account(0), 1);  // the first holds the most
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error(), Side::holder);
      auto newcomer = share.enter(Holder::account(1000), 1);
      ASSERT_TRUE(newcomer);
      EXPECT_EQ(share.held_by(Holder::account(1000)), 1u);
      tickets.clear();
      newcomer.reset();
      EXPECT_EQ(share.held(), 0u);
      EXPECT_EQ(share.holders(), 0u);
    }
  }
}

// A holder that holds part of the bound is refused on its own side; one
// that holds nothing, on the service's.
TEST(FairShare, ARefusalSaysWhoseHoldingPassed) {
  FairShare share(10);
  auto a = share.admit(Holder::account(1), 5);
  ASSERT_TRUE(a);
  auto more = share.admit(Holder::account(1), 1);
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error(), Side::holder);
  auto b = share.admit(Holder::account(2), 2);  // half of what stays free, behind one larger
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), Side::service);
  auto one = share.admit(Holder::account(2), 1);
  ASSERT_TRUE(one);
  auto too_large = share.admit(Holder::account(3), 11);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error(), Side::service);
}

TEST(FairShare, ATicketGrowsUnderTheRuleAndGivesAllBack) {
  FairShare share(100);
  auto reading = share.enter(Holder::connection(7), 0);
  ASSERT_TRUE(reading);
  EXPECT_EQ(share.holders(), 0u);
  EXPECT_TRUE(reading->grow(30));
  EXPECT_TRUE(reading->grow(20));
  EXPECT_FALSE(reading->grow(1));  // alone at half
  EXPECT_EQ(reading->units(), 50u);
  // The same holder's second ticket counts with the first.
  EXPECT_FALSE(share.enter(Holder::connection(7), 1));
  // An account and a connection of the same number are two holders.
  EXPECT_TRUE(share.enter(Holder::account(7), 16));
  FairShare::Ticket moved = std::move(*reading);
  EXPECT_EQ(reading->units(), 0u);
  reading->release();
  EXPECT_EQ(share.held(), 50u);
  moved.release();
  EXPECT_EQ(share.held(), 0u);
  EXPECT_EQ(moved.units(), 0u);
}

// Tickets taken, grown and dropped from many threads at once: what is held
// never passes the bound, and all of it is free at the end.
TEST(FairShare, HoldsTheBoundUnderContention) {
  FairShare share(1000);
  std::atomic<bool> passed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        auto ticket = share.enter(Holder::account(t % 3), static_cast<std::size_t>(1 + (i + t) % 40));
        if (ticket) ticket->grow(static_cast<std::size_t>(i % 7));
        if (share.held() > share.bound()) passed = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(passed.load());
  EXPECT_EQ(share.held(), 0u);
  EXPECT_EQ(share.holders(), 0u);
}

// A call takes a place among the calls and among their bytes, or neither;
// the refusal names the bound it passed and whose holding passed it.
TEST(CallShares, ACallHoldsBothPlacesOrNone) {
  CallShares shares({.calls = 6, .call_bytes = 1000});
  struct Step {
    std::int64_t account;
    std::size_t bytes;
    std::optional<Bound> refused;  // nothing: admitted and kept
    Side side = Side::holder;
  };
  const Step steps[] = {
      {1, 400, std::nullopt},           {1, 101, Bound::call_bytes, Side::holder},
      {2, 401, Bound::call_bytes, Side::service},
      {1, 10, std::nullopt},            {1, 10, std::nullopt},
      {1, 10, Bound::calls, Side::holder},  // 3 of 6: alone at half
      {2, 10, std::nullopt},            {3, 10, Bound::calls, Side::service},
  };
  std::vector<CallShares::Place> kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "account " << step.account << ", " << step.bytes << " bytes");
    auto admitted = shares.admit(Holder::account(step.account), step.bytes);
    if (step.refused) {
      ASSERT_FALSE(admitted);
      EXPECT_EQ(admitted.error().bound, *step.refused);
      EXPECT_EQ(admitted.error().side, step.side);
      EXPECT_EQ(admitted.error().limit, *step.refused == Bound::calls ? 6u : 1000u);
    } else {
      ASSERT_TRUE(admitted);
      kept.push_back(std::move(*admitted));
    }
  }
  // The refused calls left nothing behind.
  EXPECT_EQ(shares.calls().held(), 4u);
  EXPECT_EQ(shares.bytes().held(), 430u);
  EXPECT_EQ(shares.calls().held_by(Holder::account(2)), 1u);
  kept.clear();
  EXPECT_EQ(shares.calls().holders() + shares.bytes().holders(), 0u);
}

// Calls of a few accounts admitted and ended from many threads: the calls
// and their bytes never pass their bounds, and all is given back.
TEST(CallShares, HoldsBothBoundsUnderContention) {
  CallShares shares({.calls = 12, .call_bytes = 2500});
  std::atomic<bool> passed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      std::vector<CallShares::Place> held;
      for (int i = 0; i < 2000; ++i) {
        if (auto place = shares.admit(Holder::account(t % 3), static_cast<std::size_t>(1 + (i * 37 + t) % 400)))
          held.push_back(std::move(*place));
        if (held.size() > 2 || i % 5 == 0) held.clear();
        if (shares.calls().held() > 12 || shares.bytes().held() > 2500) passed = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(passed.load());
  EXPECT_EQ(shares.calls().held(), 0u);
  EXPECT_EQ(shares.bytes().held(), 0u);
  EXPECT_TRUE(shares.admit(Holder::account(0), 1250));
}

// Each bound and side says its own sentence, with the bound's value, so a
// client and an operator can tell which was passed.
TEST(Refusal, EachBoundAndSideHasASentenceOfItsOwn) {
  struct Case {
    Bound bound;
    std::size_t limit;
    std::string value;
  };
  const Case cases[] = {
      {Bound::parsing_bytes, 64 * 1024 * 1024, "64 MiB"},
      {Bound::calls, 400, "400"},
      {Bound::call_bytes, 96 * 1024, "96 KiB"},
      {Bound::streams, 200, "200"},
  };
  std::set<std::string> sentences;
  for (const Case& c : cases) {
    for (Side side : {Side::holder, Side::service}) {
      const Refusal refusal{c.bound, side, c.limit};
      const std::string said = sentence(refusal);
      EXPECT_NE(said.find("at most " + c.value + " "), std::string::npos) << said;
      EXPECT_NE(said.find(side == Side::holder ? "this account" : "try again in a moment"), std::string::npos)
          << said;
      EXPECT_EQ(refusal.status(), side == Side::holder ? 429u : 503u);
      sentences.insert(said);
    }
  }
  EXPECT_EQ(sentences.size(), 8u);
  EXPECT_EQ(name(Bound::call_bytes), "call_bytes");
  EXPECT_EQ(name(Bound::streams), "streams");
}

TEST(Admission, AdmitsUpToItsBoundAndFreesWhatEndedTickets) {
  Admission admission(10);
  auto four = admission.enter(4);
  auto six = admission.enter(6);
  ASSERT_TRUE(four && six);
  EXPECT_EQ(admission.held(), 10u);
  EXPECT_FALSE(admission.enter(1));
  four.reset();
  EXPECT_EQ(admission.held(), 6u);
  EXPECT_FALSE(admission.enter(5));
  {
    Admission::Ticket moved = std::move(*six);
    six.reset();
    EXPECT_EQ(admission.held(), 6u);  // the moved ticket holds the place
  }
  EXPECT_EQ(admission.held(), 0u);
  EXPECT_FALSE(admission.enter(11));
  EXPECT_TRUE(admission.enter(10));
  EXPECT_FALSE(Admission(0).enter(1));
}

// Tickets taken and dropped from many threads at once: what is held never
// passes the bound, and all of it is free at the end.
TEST(Admission, HoldsTheBoundUnderContention) {
  Admission admission(100);
  std::atomic<bool> passed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        auto ticket = admission.enter(static_cast<std::size_t>(1 + (i + t) % 40));
        if (admission.held() > admission.bound()) passed = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(passed.load());
  EXPECT_EQ(admission.held(), 0u);
}

}  // namespace
}  // namespace orvane::testing
