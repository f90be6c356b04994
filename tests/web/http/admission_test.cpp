#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "web/http/admission.h"

namespace orvane::testing {
namespace {

using web::http::admission::fair_admits;
using web::http::admission::FairShare;
using web::http::admission::Holder;

TEST(FairAdmits, AHolderMayHoldNoMoreThanStaysFree) {
  struct Case {
    std::size_t bound, total, holding, units;
    bool admitted;
  };
  const Case cases[] = {
      {100, 0, 0, 50, true},      // alone: half the bound
      {100, 0, 0, 51, false},
      {100, 50, 50, 1, false},    // alone at half: refused
      {100, 50, 0, 25, true},     // a second holder: half of what is left
      {100, 50, 0, 26, false},
      {100, 99, 0, 1, false},     // nothing would stay free
      {100, 98, 0, 1, true},      // one that holds nothing gets the last but one
      {100, 100, 0, 1, false},    // full
      {100, 120, 0, 1, false},    // past the bound (it shrank): nothing
      {100, 60, 40, 0, true},     // nothing more is always admitted
      {0, 0, 0, 1, false},
      {SIZE_MAX, SIZE_MAX - 1, 0, 2, false},  // no overflow
  };
  for (const auto& c : cases)
    EXPECT_EQ(fair_admits(c.bound, c.total, c.holding, c.units), c.admitted)
        << c.bound << " " << c.total << " " << c.holding << " " << c.units;
}

// However many holders fill the bound as greedily as they may, one that
// holds nothing still gets a small place, and the greediest are refused.
TEST(FairShare, GreedyHoldersLeaveRoomForOneThatHoldsLittle) {
  for (int greedy : {1, 4, 8, 16, 64}) {
    FairShare share(256);
    std::vector<FairShare::Ticket> tickets;
    for (int h = 0; h < greedy; ++h)
      while (auto ticket = share.enter(Holder::account(h), 4)) tickets.push_back(std::move(*ticket));
    EXPECT_LE(share.held(), share.bound());
    EXPECT_FALSE(share.enter(Holder::account(0), 1)) << greedy;  // the first holds the most
    auto newcomer = share.enter(Holder::account(1000), 1);
    ASSERT_TRUE(newcomer) << greedy;
    EXPECT_EQ(share.held_by(Holder::account(1000)), 1u);
    tickets.clear();
    newcomer.reset();
    EXPECT_EQ(share.held(), 0u);
    EXPECT_EQ(share.holders(), 0u);
  }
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
  EXPECT_TRUE(share.enter(Holder::account(7), 25));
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

}  // namespace
}  // namespace orvane::testing
