#include "web/http/held_call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

#include "support/eventually.h"
#include "web/http/charges.h"
#include "web/http/heap_trim.h"

namespace orvane::testing {
namespace {

using web::http::HeapTrimmer;
using web::http::HeldCall;
using web::http::admission::Holder;
using web::http::admission::Ledger;
using web::http::admission::Settings;

// A call that held much asks for the heap to be trimmed once it ends, not
// before: what it held is freed only then.
TEST(HeldCall, ACallThatHeldMuchAsksForATrimOnceItEnds) {
  auto ledger = std::make_shared<Ledger>(Settings{});
  auto trimmer = std::make_shared<HeapTrimmer>(std::chrono::milliseconds(1));
  auto place = ledger->calls().admit(Holder::account(1), 1024);
  ASSERT_TRUE(place);
  {
    HeldCall call(ledger, std::move(*place), trimmer);
    ASSERT_TRUE(call.build(web::http::charges::kTrimAfterBytes));
    EXPECT_FALSE(call.hold_answer(1024));
    EXPECT_EQ(trimmer->trims(), 0u);
  }
  EXPECT_TRUE(eventually([&] { return trimmer->trims() == 1; }));
}

}  // namespace
}  // namespace orvane::testing
