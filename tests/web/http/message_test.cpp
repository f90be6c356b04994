#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "web/http/message.h"

namespace orvane::testing {
namespace {

using web::http::Body;
using web::http::admission::FairShare;
using web::http::admission::Holder;

// A body's place in the count of bodies being received goes with its bytes,
// whichever way they leave, and bytes the place refuses are not kept.
TEST(RequestBody, ItsPlaceGoesWithItsBytes) {
  FairShare share(1000);
  struct Case {
    const char* name;
    std::function<void(Body&)> leave;
  } cases[] = {
      {"taken", [](Body& body) { EXPECT_EQ(body.take(), "abc"); }},
      {"wiped", [](Body& body) { body.wipe(); }},
      {"replaced", [](Body& body) { body = std::string("x"); }},
      {"moved out and dropped", [](Body& body) { Body other = std::move(body); }},
      {"replaced by another body", [](Body& body) { body = Body(); }},
      // A copy has the bytes, not their place.
      {"copied, then dropped",
       [](Body& body) {
         Body copy = body;
         EXPECT_EQ(copy.text(), "abc");
         body = Body();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Body body;
    body.count_in(*share.enter(Holder::connection(1), 0));
    ASSERT_TRUE(body.append("ab"));
    ASSERT_TRUE(body.append("c"));
    EXPECT_EQ(body.text(), "abc");
    EXPECT_EQ(share.held(), 3u);
    c.leave(body);
    EXPECT_EQ(share.held(), 0u);
    EXPECT_NE(body.text(), "abc");
  }
  Body refused;
  refused.count_in(*share.enter(Holder::connection(2), 0));
  ASSERT_TRUE(refused.append(std::string(400, 'a')));
  EXPECT_FALSE(refused.append(std::string(200, 'b')));  // past half the bound for one holder
  EXPECT_EQ(refused.size(), 400u);
  EXPECT_EQ(share.held(), 400u);
}

}  // namespace
}  // namespace orvane::testing
