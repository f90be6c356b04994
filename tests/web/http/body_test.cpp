#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "web/http/body.h"

#include <memory>

namespace orvane::testing {
namespace {

using web::http::Body;
using web::http::BodyMemory;
using web::http::admission::FairShare;
using web::http::admission::Holder;

// A body's place in the count of bodies being received goes with its bytes,
// whichever way they leave, and bytes the place refuses are not kept. The
// place counts the memory the body was handed: room for 4 bytes once 3 came.
TEST(RequestBody, ItsPlaceGoesWithItsBytes) {
  FairShare share(1000);
  struct Case {
    const char* name;
    std::function<void(Body&)> leave;
  } cases[] = {
      {"taken", [](Body& body) { EXPECT_EQ(body.take().text(), "abc"); }},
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
    body.count_in(*share.enter(Holder::connection(1), 0), nullptr);
    ASSERT_TRUE(body.append("ab"));
    ASSERT_TRUE(body.append("c"));
    EXPECT_EQ(body.text(), "abc");
    EXPECT_EQ(share.held(), 4u);
    c.leave(body);
    EXPECT_EQ(share.held(), 0u);
    EXPECT_NE(body.text(), "abc");
  }
  Body refused;
  refused.count_in(*share.enter(Holder::connection(2), 0), nullptr);
  ASSERT_TRUE(refused.append(std::string(200, 'a')));
  EXPECT_FALSE(refused.append(std::string(200, 'b')));  // room for 512: past half the bound for one holder
  EXPECT_EQ(refused.size(), 200u);
  EXPECT_EQ(share.held(), 256u);
}

// The bytes survive each way a body's memory grows: in the heap, into memory
// mapped for it, within that mapping, and at once for a declared length.
TEST(RequestBody, KeepsItsBytesAsItGrows) {
  constexpr std::size_t kTotal = 5 * 1024 * 1024 + 17;
  std::string sent(kTotal, '\0');
  for (std::size_t i = 0; i < kTotal; ++i) sent[i] = static_cast<char>(i % 251);
  for (const std::size_t declared : {std::size_t{0}, kTotal}) {
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{64 * 1024}, std::size_t{300'000}}) {
      SCOPED_TRACE(std::to_string(declared) + " declared, pieces of " + std::to_string(piece));
      Body body;
      body.expect(declared);
      for (std::size_t at = 0; at < kTotal; at += piece)
        ASSERT_TRUE(body.append(std::string_view(sent).substr(at, piece)));
      ASSERT_EQ(body.size(), kTotal);
      EXPECT_TRUE(body.text() == sent);
      Body copy = body;
      Body taken = body.take();
      EXPECT_TRUE(body.empty());
      EXPECT_TRUE(taken.text() == sent);
      EXPECT_TRUE(copy.text() == sent);
    }
  }
}

// Freed bodies' mappings are kept for the next bodies only within the bound;
// the next large body takes what it needs of one that fits, the rest unmapped.
TEST(BodyMemory, KeepsFreedMappingsWithinItsBound) {
  constexpr std::size_t kKiB = 1024;
  FairShare share(64 * 1024 * kKiB);
  auto memory = std::make_shared<BodyMemory>(1024 * kKiB);
  auto body_of = [&](std::size_t bytes) {
    Body body;
    body.count_in(*share.enter(Holder::connection(1), 0), memory);
    body.expect(bytes);
    EXPECT_TRUE(body.append(std::string(bytes, 'a')));
    return body;
  };
  std::optional<Body> first = body_of(600 * kKiB), second = body_of(600 * kKiB);
  std::optional<Body> small = body_of(100 * kKiB);  // in the heap
  EXPECT_EQ(memory->kept(), 0u);
  first.reset();
  EXPECT_EQ(memory->kept(), 600 * kKiB);
  second.reset();  // past the bound: unmapped
  small.reset();
  EXPECT_EQ(memory->kept(), 600 * kKiB);
  Body again = body_of(300 * kKiB);
  EXPECT_EQ(memory->kept(), 0u);
  EXPECT_EQ(again.text(), std::string(300 * kKiB, 'a'));
  EXPECT_EQ(share.held(), 300 * kKiB);
  Body taken = again.take();  // its memory goes with the bytes
  again = Body();
  EXPECT_EQ(memory->kept(), 0u);
  taken = Body();
  EXPECT_EQ(memory->kept(), 300 * kKiB);
  EXPECT_EQ(share.held(), 0u);
}

// What a body holds is what its place counts, however few bytes came: the
// room it grew to as they arrived, by doubling and never past a declared
// length, the same whichever pieces its bytes came in, and a warm mapping
// handing out that room is cut to it (its pages are resident).
TEST(BodyMemory, APlaceCountsTheMemoryItsBodyWasHanded) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
  struct Case {
    const char* name;
    std::size_t declared;
    std::vector<std::size_t> pieces;
    std::size_t counted;
  } cases[] = {
      {"one byte of 4 MiB", 4 * kMiB, {1}, 1},
      {"130 KiB of 4 MiB, one step of a warm mapping", 4 * kMiB, {130 * kKiB}, 256 * kKiB},
      {"2 MiB and a byte of 4 MiB, grown in its mapping", 4 * kMiB, {64 * kKiB, 2 * kMiB - 64 * kKiB + 1}, 4 * kMiB},
      {"300 KiB of 300 KiB, not past its length", 300 * kKiB, {200 * kKiB, 100 * kKiB}, 300 * kKiB},
      {"one byte of 100 KiB, in the heap", 100 * kKiB, {1}, 1},
      {"130 KiB without a length, in one piece", 0, {130 * kKiB}, 256 * kKiB},
      {"130 KiB without a length, in pieces", 0, {64 * kKiB, 64 * kKiB, 2 * kKiB}, 256 * kKiB},
      {"2 KiB without a length", 0, {1000, 1048}, 2 * kKiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FairShare share(64 * kMiB);
    auto memory = std::make_shared<BodyMemory>(16 * kMiB);
    {
      // A warm mapping to be handed out.
      Body warm;
      warm.count_in(*share.enter(Holder::connection(1), 0), memory);
      ASSERT_TRUE(warm.append(std::string(8 * kMiB, 'w')));
    }
    ASSERT_EQ(memory->kept(), 8 * kMiB);
    Body body;
    body.count_in(*share.enter(Holder::connection(2), 0), memory);
    body.expect(c.declared);
    for (const std::size_t piece : c.pieces) ASSERT_TRUE(body.append(std::string(piece, 'b')));
    EXPECT_EQ(share.held(), c.counted);
  }
}

}  // namespace
}  // namespace orvane::testing
