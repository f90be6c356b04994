#include "web/http/reading.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace orvane::testing {
namespace {

using web::http::ReadBuffer;
using web::http::admission::Holder;
using web::http::admission::Ledger;
using web::http::admission::Settings;

void receive(ReadBuffer& buffer, std::string_view bytes) {
  auto room = buffer.bytes().prepare(bytes.size());
  std::memcpy(room.data(), bytes.data(), bytes.size());
  buffer.bytes().commit(bytes.size());
}

// A connection's read buffer and what its head builds are the connection's
// until the head names an account, then the account's. The next request
// starts with the buffer alone, the connection's again, whether its bytes
// came with the last one (pipelined, the buffer kept) or after a wait.
TEST(ReadBuffer, WhatItHoldsGoesToTheAccountItsHeadNamesUntilTheNextRequest) {
  struct Case {
    const char* name;
    bool pipelined;
  } cases[] = {{"pipelined", true}, {"after a wait", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger ledger(Settings{});
    auto& share = ledger.read_buffers();
    const Holder connection = Holder::connection(7);
    const Holder account = Holder::account(3);
    ReadBuffer buffer(share, connection);
    ASSERT_TRUE(buffer.hold());
    // The buffer grown for a first read: its own count, whatever it is.
    ASSERT_TRUE(buffer.room());
    const std::size_t room = share.held_by(connection);
    ASSERT_GT(room, 0u);
    ASSERT_TRUE(buffer.charge(1000));
    EXPECT_EQ(share.held_by(connection), room + 1000);
    ASSERT_TRUE(buffer.name(account));
    EXPECT_EQ(share.held_by(connection), 0u);
    EXPECT_EQ(share.held_by(account), room + 1000);

    if (c.pipelined) receive(buffer, "GET / HTTP/1.1\r\n");
    buffer.release_if_empty();
    if (!c.pipelined) buffer.release();
    ASSERT_TRUE(buffer.hold());
    EXPECT_EQ(share.held_by(account), 0u);
    const std::size_t next_room = share.held_by(connection);
    if (c.pipelined) {
      EXPECT_EQ(next_room, room);
    }
    ASSERT_TRUE(buffer.charge(500));
    EXPECT_EQ(share.held_by(connection), next_room + 500);
    EXPECT_EQ(share.held_by(account), 0u);

    buffer.release();
    EXPECT_EQ(share.held(), 0u);
  }
}

}  // namespace
}  // namespace orvane::testing
