#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "support/eventually.h"
#include "web/http/admission.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"
#include "web/http/held_call.h"

namespace orvane::testing {
namespace {

using web::http::HeapTrimmer;
using web::http::HeldCall;
namespace admission = web::http::admission;
constexpr std::size_t kMiB = 1024 * 1024;

// A trimmer whose trims are counted rather than made, with no wait between
// them, so that the trims follow the requests alone.
struct CountedTrims {
  std::shared_ptr<std::atomic<int>> trims = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<HeapTrimmer> trimmer = std::make_shared<HeapTrimmer>(
      std::chrono::milliseconds(0),
      HeapTrimmer::Trigger{web::http::charges::kTrimAfterBytes, web::http::charges::kTrimIdleBytes},
      [trims = trims] { ++*trims; });
};

// Calls ending one after another, each with the most it held and what the
// calls still running hold: a trim is asked for once those ended since the
// last one held the threshold together, or the idle amount with none left
// running.
TEST(HeapTrimmer, ATrimIsDueAfterWhatEndedCallsHeldTogether) {
  struct Ended {
    std::size_t most, still_held;
    bool asks;
  };
  struct Case {
    const char* name;
    std::vector<Ended> calls;
  };
  const Case cases[] = {
      {"one large call", {{16 * kMiB, 100 * kMiB, true}}},
      {"one just below, others running", {{16 * kMiB - 1, 100 * kMiB, false}}},
      {"many below it, together past it",
       {{6 * kMiB, 90 * kMiB, false}, {6 * kMiB, 80 * kMiB, false}, {6 * kMiB, 70 * kMiB, true},
        {6 * kMiB, 60 * kMiB, false}, {6 * kMiB, 50 * kMiB, false}, {6 * kMiB, 40 * kMiB, true}}},
      {"the last of them, once none runs", {{6 * kMiB, 40 * kMiB, false}, {1 * kMiB, 0, true}}},
      {"small calls, idle", {{kMiB, 0, false}, {kMiB, 0, false}, {kMiB, 0, false}, {kMiB, 0, true}}},
      {"small calls, never idle", {{kMiB, 1, false}, {kMiB, 1, false}, {kMiB, 1, false}, {kMiB, 1, false}}},
      {"nothing held", {{0, 0, false}}},
      {"a sum that would wrap", {{SIZE_MAX, 1, true}, {SIZE_MAX, 1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedTrims counted;
    int asked = 0;
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const Ended& call = c.calls[i];
      EXPECT_EQ(counted.trimmer->ended(call.most, call.still_held), call.asks) << "call " << i;
      asked += call.asks ? 1 : 0;
    }
    // Each request is trimmed once, or joined with one not yet run.
    ASSERT_TRUE(eventually([&] { return counted.trimmer->trims() >= (asked > 0 ? 1u : 0u); }));
    EXPECT_LE(counted.trims->load(), asked);
  }
}

// A call's place, charged `bytes` as it runs.
std::shared_ptr<HeldCall> call_holding(const std::shared_ptr<admission::Ledger>& ledger, std::int64_t account,
                                       std::size_t bytes, const std::shared_ptr<HeapTrimmer>& trimmer) {
  auto place = ledger->calls().admit(admission::Holder::account(account), 1024);
  if (!place) return nullptr;
  auto held = std::make_shared<HeldCall>(ledger, std::move(*place), trimmer);
  if (!held->build(bytes)) return nullptr;
  return held;
}

// A call tells the trimmer what it held once it ends: one large call is
// trimmed after, and so are many calls below the threshold that together
// pass it, their memory given back while others still run.
TEST(HeapTrimmer, EndedCallsAskForATrimAfterWhatTheyHeld) {
  auto ledger = std::make_shared<admission::Ledger>(admission::Settings{});
  {
    CountedTrims counted;
    auto large = call_holding(ledger, 1, 20 * kMiB, counted.trimmer);
    ASSERT_TRUE(large);
    large.reset();
    ASSERT_TRUE(eventually([&] { return counted.trimmer->trims() == 1; }));
    EXPECT_EQ(counted.trims->load(), 1);
  }
  {
    CountedTrims counted;
    // A call of another account keeps running throughout: nothing is idle.
    auto running = call_holding(ledger, 9, kMiB, counted.trimmer);
    std::vector<std::shared_ptr<HeldCall>> calls;
    for (std::int64_t account = 1; account <= 6; ++account)
      for (int i = 0; i < 4; ++i) calls.push_back(call_holding(ledger, account, 3 * kMiB, counted.trimmer));
    for (const auto& call : calls) ASSERT_TRUE(call);
    calls.resize(5);  // 19 ended, 57 MiB: three trims asked
    ASSERT_TRUE(eventually([&] { return counted.trimmer->trims() >= 1; }));
    calls.clear();
    ASSERT_TRUE(running);
  }
  EXPECT_EQ(ledger->calls().bytes().held(), 0u);
}

}  // namespace
}  // namespace orvane::testing
