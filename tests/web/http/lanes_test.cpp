#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "web/http/lanes.h"

namespace orvane::testing {
namespace {

using web::http::AccountShares;
using web::http::Admission;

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

// Each account has its share of calls and bytes; the bytes of all accounts
// together stay within the budget; a ticket that ends gives its place back.
TEST(AccountShares, AdmitsEachAccountWithinItsShareAndAllWithinTheBudget) {
  using Refusal = AccountShares::Refusal;
  AccountShares shares({.calls = 3, .bytes = 100, .budget = 150});
  struct Step {
    std::optional<std::int64_t> account;
    std::size_t bytes;
    std::optional<Refusal> refused;  // nothing: admitted and kept
  };
  const Step steps[] = {
      {1, 60, std::nullopt},       {1, 41, Refusal::bytes},     {1, 40, std::nullopt},
      {1, 0, std::nullopt},        {1, 0, Refusal::calls},      {2, 101, Refusal::bytes},
      {2, 50, std::nullopt},       {std::nullopt, 1, Refusal::budget}, {3, 0, std::nullopt},
  };
  std::deque<AccountShares::Ticket> kept;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "account " << step.account.value_or(-1) << ", " << step.bytes << " bytes");
    auto entered = shares.enter(step.account, step.bytes);
    if (step.refused) {
      ASSERT_FALSE(entered);
      EXPECT_EQ(entered.error(), *step.refused);
    } else {
      ASSERT_TRUE(entered);
      kept.push_back(std::move(*entered));
    }
  }
  EXPECT_EQ(shares.calls_of(1), 3u);
  EXPECT_EQ(shares.calls_of(std::nullopt), 0u);
  kept.pop_front();  // account 1's 60 bytes
  EXPECT_EQ(shares.calls_of(1), 2u);
  EXPECT_TRUE(shares.enter(1, 60));
  EXPECT_TRUE(shares.enter(std::nullopt, 60));
  kept.clear();
  for (std::int64_t account : {1, 2, 3}) EXPECT_EQ(shares.calls_of(account), 0u);
  EXPECT_TRUE(shares.enter(1, 100));
}

// Calls of a few accounts entering and leaving from many threads: no
// account ever holds more than its share, and all is given back.
TEST(AccountShares, HoldsEachShareUnderContention) {
  AccountShares shares({.calls = 4, .bytes = 1000, .budget = 2500});
  std::atomic<bool> passed{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      const std::int64_t account = t % 3;
      for (int i = 0; i < 2000; ++i) {
        auto ticket = shares.enter(account, static_cast<std::size_t>(1 + (i * 37 + t) % 400));
        if (shares.calls_of(account) > 4) passed = true;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(passed.load());
  for (std::int64_t account : {0, 1, 2}) EXPECT_EQ(shares.calls_of(account), 0u);
  EXPECT_TRUE(shares.enter(0, 1000));
}

}  // namespace
}  // namespace orvane::testing
