#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "web/http/lanes.h"

namespace orvane::testing {
namespace {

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

}  // namespace
}  // namespace orvane::testing
