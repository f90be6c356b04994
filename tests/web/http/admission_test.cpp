#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "web/http/admission.h"
#include "web/http/charges.h"

namespace orvane::testing {
namespace {

using web::http::Admission;
using web::http::admission::Bound;
using web::http::admission::CallShares;
using web::http::admission::fair_admits;
using web::http::admission::fair_refusal;
using web::http::admission::FairShare;
using web::http::admission::Holder;
using web::http::admission::Refusal;
using web::http::admission::Settings;
using web::http::admission::Side;

// A bound of 100 keeps 25 for first units of 1; a bound of 1 MiB keeps
// 256 KiB for first units of 1 KiB.
TEST(FairAdmits, AHolderHoldsAtMostWhatStaysFreeOutsideThePartKeptForFirstUnits) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB;
  struct Case {
    std::size_t bound, total, holding, units;
    bool admitted;
  };
  const Case cases[] = {
      {100, 0, 0, 50, true},  // alone: half the bound
      {100, 0, 0, 51, false},
      {100, 50, 50, 1, false},  // alone at half: refused
      {100, 50, 0, 25, true},   // a second one: a quarter
      {100, 50, 0, 26, false},  // into the kept quarter
      {100, 40, 0, 30, true},   // at most what stays free
      {100, 40, 0, 31, false},
      {100, 75, 0, 1, true},    // a first unit from the kept quarter
      {100, 99, 0, 1, true},    // down to the last one
      {100, 75, 0, 2, false},   // past its first units
      {100, 75, 1, 1, false},
      {100, 100, 0, 1, false},  // full
      {100, 120, 0, 1, false},  // past the bound (it shrank): nothing
      {100, 60, 40, 0, true},   // nothing more is always admitted
      {0, 0, 0, 1, false},
      {kMiB, 800 * kKiB, 0, kKiB, true},
      {kMiB, 800 * kKiB, 512, 512, true},
      {kMiB, 800 * kKiB, 512, 513, false},
      {kMiB, 0, 0, 512 * kKiB, true},
      {kMiB, 0, 0, 512 * kKiB + 1, false},
      {SIZE_MAX, SIZE_MAX - 1, 0, 2, false},                               // no overflow
      {SIZE_MAX, SIZE_MAX / 2, SIZE_MAX / 2, SIZE_MAX / 2 + 2, false},     // the holding would wrap to 0
      {SIZE_MAX, 10, 20, 1, false},                                         // a holding past the total
  };
  for (const auto& c : cases)
    EXPECT_EQ(fair_admits(c.bound, c.total, c.holding, c.units), c.admitted)
        << c.bound << " " << c.total << " " << c.holding << " " << c.units;
}

// First units of a share's own: the read buffers' 80 KiB of 64 MiB, a
// connection's buffer and first head, taken from anywhere in the bound; and
// first units past a small bound, which then admit up to the whole of it.
TEST(FairAdmits, FirstUnitsOfTheShareComeFromTheWholeBound) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB, kFirst = 80 * kKiB, kBound = 64 * kMiB;
  struct Case {
    std::size_t bound, first, total, holding, units;
    bool admitted;
  };
  const Case cases[] = {
      {kBound, kFirst, 63 * kMiB, 0, 64 * kKiB, true},              // a new connection's buffer
      {kBound, kFirst, 63 * kMiB, 64 * kKiB, 16 * kKiB, true},      // and its first head
      {kBound, kFirst, 63 * kMiB, 64 * kKiB, 16 * kKiB + 1, false}, // past them
      {kBound, kFirst, kBound - kFirst, 0, kFirst, true},           // down to the last of the bound
      {kBound, kFirst, kBound - kFirst + 1, 0, kFirst, false},
      {kBound, kFirst, 40 * kMiB, 64 * kKiB, 190 * kKiB, true},     // a head of 64 KiB within three quarters
      {kBound, kFirst, 48 * kMiB - 190 * kKiB, 64 * kKiB, 190 * kKiB, true},
      {kBound, kFirst, 48 * kMiB - 190 * kKiB + 1, 64 * kKiB, 190 * kKiB, false},
      {kBound, kFirst, 0, 0, 32 * kMiB, true},                      // alone: half
      {kBound, kFirst, 0, 0, 32 * kMiB + 1, false},
      {71 * kKiB, kFirst, 0, 0, 71 * kKiB, true},                   // a bound below the first units
      {71 * kKiB, kFirst, 0, 0, 71 * kKiB + 1, false},
      {71 * kKiB, kFirst, 64 * kKiB, 64 * kKiB, 7 * kKiB, true},
      {71 * kKiB, kFirst, 64 * kKiB, 0, 8 * kKiB, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fair_admits(c.bound, c.first, c.total, c.holding, c.units), c.admitted)
        << c.bound << " " << c.first << " " << c.total << " " << c.holding << " " << c.units;
  // The plain rule is the one whose first units are first_units.
  EXPECT_EQ(fair_admits(100, 1, 75, 0, 1), fair_admits(100, 75, 0, 1));
  EXPECT_EQ(fair_admits(100, 1, 75, 0, 2), fair_admits(100, 75, 0, 2));
}

// What a ticket holds moves to another holder as if that holder took it
// anew, or stays where it was: an account that holds its part is refused
// a connection's head on its own side, one that holds nothing on the
// service's once the others hold three quarters.
TEST(FairShare, ATicketMovesToAnotherHolderUnderTheRule) {
  FairShare share(100, 10);
  auto big = share.admit(Holder::account(1), 40);
  ASSERT_TRUE(big);
  auto head = share.admit(Holder::connection(5), 20);
  ASSERT_TRUE(head);
  // 40 + 20 is past what would stay free (40).
  EXPECT_EQ(head->move_to(Holder::account(1)), Side::holder);
  EXPECT_EQ(head->holder(), Holder::connection(5));
  EXPECT_EQ(share.held_by(Holder::connection(5)), 20u);
  // A holder of nothing takes it; the share holds as much as before.
  EXPECT_EQ(head->move_to(Holder::account(2)), std::nullopt);
  EXPECT_EQ(share.held_by(Holder::account(2)), 20u);
  EXPECT_EQ(share.held_by(Holder::connection(5)), 0u);
  EXPECT_EQ(share.held(), 60u);
  EXPECT_EQ(share.holders(), 2u);
  auto more = share.admit(Holder::account(3), 15);  // 75: three quarters
  ASSERT_TRUE(more);
  auto other = share.admit(Holder::connection(6), 10);  // a first unit from the kept quarter
  ASSERT_TRUE(other);
  auto past = share.admit(Holder::connection(7), 10);
  ASSERT_TRUE(past);
  ASSERT_TRUE(past->grow(0));
  EXPECT_EQ(past->move_to(Holder::account(4)), std::nullopt);  // within first units: anywhere
  EXPECT_EQ(other->move_to(Holder::account(4)), Side::holder);  // 20 past them, and past three quarters
  EXPECT_EQ(head->move_to(Holder::account(5)), Side::service);
  // Back to a holder of nothing, within its first units: always.
  EXPECT_EQ(past->move_to(Holder::connection(7)), std::nullopt);
  EXPECT_EQ(share.held(), 95u);
  for (auto* ticket : {&big, &head, &more, &other, &past}) (*ticket)->release();
  EXPECT_EQ(share.held(), 0u);
  EXPECT_EQ(share.holders(), 0u);
}

// The service's read buffers: connections each reading a head of nearly
// 64 KiB (63,936 bytes in 3 lines, read 4 KiB at a time into a buffer that
// doubles from 4 KiB as it fills), one after another, take the part that
// connections not signed in may hold past their first heads and the rest
// are refused on their side, and new connections' first heads still fit,
// up to the connections' cap; an account's requests with heads of 30 KiB
// in 100 lines, kept while handled, take half, a second account's a quarter.
TEST(FairShare, TheReadBuffersHoldHeadsOfManyConnectionsAndAccounts) {
  constexpr std::size_t kKiB = 1024;
  const Settings settings;
  web::http::admission::Ledger ledger(settings);
  auto& share = ledger.read_buffers();
  std::optional<Side> last_refusal;
  // A connection's buffer and head of `bytes` in `lines`, as they are read;
  // nothing once refused.
  auto read_head = [&](std::uint64_t id, std::size_t bytes, std::size_t lines) -> std::vector<FairShare::Ticket> {
    std::vector<FairShare::Ticket> held;
    held.reserve(2);
    auto& buffer = held.emplace_back(*share.enter(Holder::connection(id), 0));
    auto& head = held.emplace_back(*share.enter(Holder::connection(id), 0));
    for (std::size_t read = 0; read < bytes; read += 4 * kKiB) {
      const std::size_t piece = std::min(4 * kKiB, bytes - read);
      std::size_t capacity = 4 * kKiB;
      while (capacity < 64 * kKiB && capacity <= read) capacity *= 2;
      if (capacity > buffer.units() && (last_refusal = buffer.add(capacity - buffer.units()))) return {};
      if ((last_refusal = head.add(3 * piece))) return {};
    }
    if ((last_refusal = head.add(256 * lines))) return {};
    return held;
  };
  std::vector<std::vector<FairShare::Ticket>> heads;
  std::size_t refused = 0;
  for (std::uint64_t id = 1; id <= 300; ++id) {
    auto held = read_head(id, 63'936, 3);
    if (held.empty()) {
      ++refused;
      EXPECT_EQ(last_refusal, Side::anonymous);
    } else {
      heads.push_back(std::move(held));
    }
  }
  EXPECT_EQ(heads.size(), 69u);
  EXPECT_EQ(refused, 231u);
  EXPECT_LE(share.anonymous_past_first(), web::http::admission::anonymous_part(settings.read_buffers));
  for (std::uint64_t id = 1000; id < 1000 + settings.connections - heads.size(); ++id)
    ASSERT_FALSE(read_head(id, 3 * kKiB, 12).empty()) << id;
  heads.clear();

  // Each request's head moves to its account once read; its buffer goes as
  // it is handled.
  std::vector<std::size_t> per_account;
  for (std::int64_t account = 1; account <= 3; ++account) {
    std::size_t admitted = 0;
    for (std::uint64_t id = 1;; ++id) {
      auto held = read_head(static_cast<std::uint64_t>(account) * 1000 + id, 30 * kKiB, 100);
      if (held.empty() || held.back().move_to(Holder::account(account)) ||
          held.front().move_to(Holder::account(account)))
        break;
      held.front().release();
      heads.push_back(std::move(held));
      ++admitted;
    }
    per_account.push_back(admitted);
  }
  EXPECT_EQ(per_account, (std::vector<std::size_t>{284, 142, 1}));
  EXPECT_FALSE(read_head(5000, 3 * kKiB, 12).empty());
}

// Under a rule of 100 with first units of 4, a kept quarter and 20 for the
// connections not signed in past their first units: those connections
// together stay within their part while accounts may take the rest, and a
// refusal names whose holding passed: theirs where their part alone refused
// it, else the holder's own once it holds some.
TEST(FairRefusal, ConnectionsNotSignedInHoldTheirPartAndARefusalNamesWhoHolds) {
  const web::http::admission::ShareRule rule{100, 4, 25, 20};
  struct Case {
    std::size_t total, anonymous_past_first, holder;
    bool anonymous;
    std::size_t units;
    std::optional<Side> refused;
  };
  const Case cases[] = {
      {0, 0, 0, true, 24, std::nullopt},        // a connection: 20 past its first units
      {0, 0, 0, true, 25, Side::anonymous},
      {30, 20, 24, true, 1, Side::anonymous},   // its own 20 past them fill the part
      {30, 20, 4, true, 1, Side::anonymous},    // others' do
      {30, 20, 0, true, 4, std::nullopt},       // first units whatever the part holds
      {96, 20, 0, true, 4, std::nullopt},       // down to the last of the bound
      {100, 20, 0, true, 1, Side::service},     // full
      {30, 20, 0, false, 30, std::nullopt},     // an account is not held to it
      {30, 20, 10, false, 25, std::nullopt},    // nor a connection's head moving to an account
      {0, 0, 0, false, 50, std::nullopt},       // alone: half
      {50, 0, 50, false, 1, Side::holder},
      {0, 0, 0, false, 51, Side::service},      // more than half, holding nothing: not its holding
      {74, 20, 0, false, 5, Side::service},     // into the kept quarter
      {74, 20, 10, false, 2, Side::holder},     // it holds part of the bound already
      {60, 0, 30, false, 10, Side::holder},     // 40 past the 30 that would stay free
      {50, 20, 20, true, 0, std::nullopt},      // nothing more is always admitted
      {10, 0, 20, false, 1, Side::holder},      // a holding past the total: no state of the share
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fair_refusal(rule, {c.total, c.anonymous_past_first, c.holder, c.anonymous}, c.units), c.refused)
        << c.total << " " << c.anonymous_past_first << " " << c.holder << " " << c.anonymous << " " << c.units;
  }
  // Without a part for them, connections are judged as any holder.
  const web::http::admission::ShareRule plain{100, 1, 25};
  EXPECT_EQ(fair_refusal(plain, {50, 0, 50, true}, 0), std::nullopt);
  EXPECT_EQ(fair_refusal(plain, {0, 0, 0, true}, 50), std::nullopt);
  EXPECT_EQ(fair_admits(100, 1, 0, 0, 51), !fair_refusal(plain, {0, 0, 0, true}, 51));
}

// The service's read buffers with about 860 connections not signed in each
// holding an unfinished head of 4 KB (3,953 bytes, or 4,096 that fill the
// first buffer so that it doubles): every one is held, and then an
// account's call on a new connection, a fresh account's first call, an
// account's call on a kept connection and a sign-in are each read and
// charged where they belong; once the anonymous ones fill their part with
// heads of 64 KiB, an account's head kept while its call runs and another
// account's first call still find room.
TEST(FairShare, HeadsHeldByConnectionsNotSignedInLeaveTheAccountsTheirRoom) {
  constexpr std::size_t kKiB = 1024;
  const Settings settings;
  web::http::admission::Ledger ledger(settings);
  auto& share = ledger.read_buffers();
  // A connection's read buffer grown to `capacity` and its head of `bytes`
  // in `lines`, charged as ReadBuffer does, then named `account` if given.
  auto read = [&](std::uint64_t id, std::size_t capacity, std::size_t bytes, std::size_t lines,
                  std::optional<std::int64_t> account = std::nullopt) -> std::optional<Side> {
    auto buffer = share.admit(Holder::connection(id), 0);
    auto head = share.admit(Holder::connection(id), 0);
    for (std::size_t room = 4 * kKiB; room <= capacity; room *= 2)
      if (auto side = buffer->add(room - buffer->units())) return side;
    if (auto side = head->add(web::http::charges::head_cost(bytes, lines))) return side;
    if (account) {
      if (auto side = head->move_to(Holder::account(*account))) return side;
      if (auto side = buffer->move_to(Holder::account(*account))) return side;
    }
    buffer->release();
    head->release();
    return std::nullopt;
  };
  // The held heads keep their tickets: read them by hand.
  std::vector<FairShare::Ticket> held;
  for (std::uint64_t id = 1; id <= 860; ++id) {
    const bool fills = id % 2 == 0;
    auto buffer = share.admit(Holder::connection(id), 4 * kKiB);
    ASSERT_TRUE(buffer) << id;
    if (fills) {
      ASSERT_EQ(buffer->add(4 * kKiB), std::nullopt) << id;
    }
    auto head = share.admit(Holder::connection(id), web::http::charges::head_cost(fills ? 4096 : 3953, 3));
    ASSERT_TRUE(head) << id;
    held.push_back(std::move(*buffer));
    held.push_back(std::move(*head));
  }
  // A call's head of about 600 bytes in 9 lines; a sign-in's of 900 in 14.
  EXPECT_EQ(read(2001, 4 * kKiB, 600, 9, 1), std::nullopt);
  EXPECT_EQ(read(2002, 4 * kKiB, 600, 9, 2), std::nullopt);
  {
    // Account 1 holds heads already, as its calls kept while handled do.
    auto kept = share.admit(Holder::account(1), 10 * 1024 * kKiB);
    ASSERT_TRUE(kept);
    EXPECT_EQ(read(2003, 4 * kKiB, 600, 9, 1), std::nullopt);
  }
  EXPECT_EQ(read(2004, 4 * kKiB, 900, 14), std::nullopt);
  // The anonymous ones then fill their part with large heads: only theirs
  // are refused, on their side.
  std::size_t refused = 0;
  for (std::uint64_t id = 3000; id < 3100; ++id) {
    auto buffer = share.admit(Holder::connection(id), 64 * kKiB);
    if (buffer) {
      auto head = share.admit(Holder::connection(id), web::http::charges::head_cost(63'936, 3));
      if (head) {
        held.push_back(std::move(*buffer));
        held.push_back(std::move(*head));
        continue;
      }
      EXPECT_EQ(head.error(), Side::anonymous);
    } else {
      EXPECT_EQ(buffer.error(), Side::anonymous);
    }
    ++refused;
  }
  EXPECT_GT(refused, 0u);
  EXPECT_LE(share.anonymous_past_first(), web::http::admission::anonymous_part(settings.read_buffers));
  auto account_head = share.admit(Holder::account(3), web::http::charges::head_cost(30 * kKiB, 100));
  EXPECT_TRUE(account_head);
  EXPECT_EQ(read(2005, 4 * kKiB, 600, 9, 4), std::nullopt);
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

// Each shared bound of the service, its holders arriving one after another
// and each taking all it may in steps of `step`: the first holds half, the
// second a quarter, each later one its first units, and a newcomer's `ask`
// is admitted until `holders` of them hold all they may.
TEST(FairShare, EachBoundOfTheServiceFilledOneHolderAfterAnother) {
  constexpr std::size_t kKiB = 1024, kMiB = 1024 * kKiB, kNever = 1000;
  const Settings settings;
  struct Case {
    const char* name;
    std::size_t bound, step, first, second, later, ask, holders;
  };
  const Case cases[] = {
      {"calls", settings.calls, 1, 200, 100, 1, 1, 102},
      {"call_bytes", settings.call_bytes, kKiB, 96 * kMiB, 48 * kMiB, 192 * kKiB, kKiB, 258},
      {"call_bytes, calls of 4 MiB bodies", settings.call_bytes, 12 * kMiB, 96 * kMiB, 48 * kMiB, 0, kKiB, kNever},
      {"parsing_bytes", settings.parsing_bytes, kKiB, 24 * kMiB, 12 * kMiB, 48 * kKiB, kKiB, 258},
      {"reading_bytes, 64 KiB reads", settings.reading_bytes, 64 * kKiB, 64 * kMiB, 32 * kMiB, 128 * kKiB, kKiB, 258},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FairShare share(c.bound);
    std::vector<FairShare::Ticket> tickets;
    std::size_t holders = 0;
    while (holders < kNever && share.enter(Holder::account(-1), c.ask)) {
      auto& ticket = tickets.emplace_back(*share.enter(Holder::account(holders), 0));
      while (ticket.grow(c.step)) {
      }
      const std::size_t expected = holders == 0 ? c.first : holders == 1 ? c.second : c.later;
      ASSERT_EQ(ticket.units(), expected) << "holder " << holders;
      ++holders;
    }
    EXPECT_EQ(holders, c.holders);
    EXPECT_LE(share.held(), share.bound());
  }
}

// Four accounts each with 64 calls at once, in any order they arrive: all
// 256 are admitted under the service's 400.
TEST(CallShares, FourAccountsOf64CallsAtOnceAreAllAdmitted) {
  std::mt19937_64 random(43);
  for (int order = 0; order < 200; ++order) {
    SCOPED_TRACE(::testing::Message() << "order " << order);
    std::vector<std::int64_t> arrivals;
    for (std::int64_t account = 1; account <= 4; ++account) arrivals.insert(arrivals.end(), 64, account);
    // The first orders are the plain ones: one account after another, and
    // round robin.
    if (order == 1)
      for (std::size_t i = 0; i < arrivals.size(); ++i) arrivals[i] = static_cast<std::int64_t>(i % 4 + 1);
    if (order > 1) std::shuffle(arrivals.begin(), arrivals.end(), random);
    CallShares shares(Settings{});
    std::vector<CallShares::Place> held;
    for (std::int64_t account : arrivals) {
      auto place = shares.admit(Holder::account(account), 1024);
      ASSERT_TRUE(place) << "account " << account << " holding " << shares.calls().held_by(Holder::account(account));
      held.push_back(std::move(*place));
    }
    EXPECT_EQ(shares.calls().held(), 256u);
  }
}

// A sum that would wrap is refused and leaves the share as it was (it once
// divided by what the holder would hold, wrapped to 0).
TEST(FairShare, ARequestThatWouldWrapIsRefused) {
  FairShare share(SIZE_MAX);
  const std::size_t half = SIZE_MAX / 2;
  auto held = share.enter(Holder::account(1), half);
  ASSERT_TRUE(held);
  const std::size_t wraps_holding_to_zero = SIZE_MAX - half + 1;
  auto wrapped = share.admit(Holder::account(1), wraps_holding_to_zero);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(wrapped.error(), Side::holder);
  EXPECT_FALSE(held->grow(wraps_holding_to_zero));
  EXPECT_FALSE(held->grow(SIZE_MAX));
  EXPECT_FALSE(share.enter(Holder::account(2), SIZE_MAX));
  EXPECT_EQ(share.held(), half);
  EXPECT_EQ(share.holders(), 1u);
  EXPECT_EQ(held->units(), half);
}

// Many random states of each shared bound, each reached through the share
// itself, and requests of many sizes from every holder and a newcomer: a
// holder is refused only where every holder holding more is refused too
// (and one holding as much is answered alike); a request whose sum would
// wrap is refused and changes nothing.
TEST(FairShare, OneThatHoldsLessIsNeverRefusedWhereOneThatHoldsMoreIsAdmitted) {
  const Settings settings;
  const std::size_t bounds[] = {settings.calls, settings.call_bytes, settings.parsing_bytes, settings.reading_bytes,
                                SIZE_MAX};
  std::mt19937_64 random(4343);
  auto below = [&](std::size_t most) {
    return std::uniform_int_distribution<std::size_t>(1, std::max<std::size_t>(1, most))(random);
  };
  std::size_t split = 0;  // requests some holders were admitted and others refused
  for (std::size_t bound : bounds) {
    SCOPED_TRACE(::testing::Message() << "bound " << bound);
    const std::size_t scales[] = {1, web::http::admission::first_units(bound), bound / 64, bound / 8};
    for (int state = 0; state < 700; ++state) {
      FairShare share(bound);
      const std::size_t holders = below(150);
      std::vector<FairShare::Ticket> tickets;
      for (std::size_t i = below(600); i > 0; --i) {
        const auto holder = Holder::account(static_cast<std::int64_t>(below(holders)));
        if (auto ticket = share.enter(holder, below(scales[below(4) - 1])))
          tickets.push_back(std::move(*ticket));
      }
      const std::size_t total = share.held();
      const std::size_t asks[] = {1, web::http::admission::first_units(bound),
                                  web::http::admission::first_units(bound) + 1, below(bound / 8), below(bound / 2)};
      for (std::size_t units : asks) {
        std::size_t most_admitted = 0, least_refused = SIZE_MAX;
        bool any_admitted = false;
        for (std::size_t h = 0; h <= holders; ++h) {  // holder 0 never holds: a newcomer
          const auto holder = Holder::account(static_cast<std::int64_t>(h));
          const std::size_t holding = h == 0 ? 0 : share.held_by(holder);
          if (share.enter(holder, units)) {
            most_admitted = std::max(most_admitted, holding);
            any_admitted = true;
          } else {
            least_refused = std::min(least_refused, holding);
          }
          ASSERT_EQ(share.held(), total);
        }
        ASSERT_TRUE(!any_admitted || most_admitted < least_refused)
            << "state " << state << ": " << units << " admitted at a holding of " << most_admitted
            << ", refused at " << least_refused;
        if (any_admitted && least_refused != SIZE_MAX) ++split;
      }
      for (std::size_t h = 1; h <= holders; ++h) {
        const auto holder = Holder::account(static_cast<std::int64_t>(h));
        const std::size_t holding = share.held_by(holder);
        for (std::size_t units : {SIZE_MAX - holding + 1, SIZE_MAX - total + 1, SIZE_MAX}) {
          if (units == 0) continue;
          ASSERT_FALSE(share.enter(holder, units)) << "state " << state << ", " << units << " past " << holding;
        }
        ASSERT_EQ(share.held(), total);
      }
    }
  }
  EXPECT_GT(split, 1000u);  // the states reach the bounds, not only room to spare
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
  auto b = share.admit(Holder::account(2), 3);  // more than would stay free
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
      // More than a holder alone may hold: no wait lets it in.
      {3, 501, Bound::call_bytes, Side::oversized},
      {1, 10, std::nullopt},            {1, 10, std::nullopt},
      {1, 10, Bound::calls, Side::holder},  // 3 of 6: alone at half
      {2, 10, std::nullopt},            {3, 10, std::nullopt},  // first calls, from the part kept for them
      {4, 10, std::nullopt},            {5, 10, Bound::calls, Side::service},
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
  EXPECT_EQ(shares.calls().held(), 6u);
  EXPECT_EQ(shares.bytes().held(), 450u);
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
  // The read buffers' holder is a connection or an account: a client.
  const std::string own_heads = sentence(Refusal{Bound::read_buffers, Side::holder, 64 * 1024 * 1024});
  EXPECT_NE(own_heads.find("this client's requests"), std::string::npos) << own_heads;
  EXPECT_NE(own_heads.find("at most 64 MiB "), std::string::npos) << own_heads;
  EXPECT_EQ(sentence(Refusal{Bound::read_buffers, Side::service, 64 * 1024 * 1024}),
            "the service is reading too many requests at once; try again in a moment");
  // Held by the connections no account is known for yet: they are named,
  // with their part, and the account's own requests are not blamed.
  const Refusal anonymous{Bound::read_buffers, Side::anonymous, 64 * 1024 * 1024};
  const std::string theirs = sentence(anonymous);
  EXPECT_NE(theirs.find("requests no account is known for yet"), std::string::npos) << theirs;
  EXPECT_NE(theirs.find("(16 MiB of the 64 MiB for all clients;"), std::string::npos) << theirs;
  EXPECT_EQ(theirs.find("this client"), std::string::npos) << theirs;
  EXPECT_EQ(anonymous.status(), 503u);
  EXPECT_EQ(name(Bound::call_bytes), "call_bytes");
  EXPECT_EQ(name(Bound::streams), "streams");
  // A call past its time has run: it is told the bound, not to wait for others.
  const std::string late = sentence(Refusal{Bound::call_time, Side::holder, 90});
  EXPECT_NE(late.find("at most 90 s)"), std::string::npos) << late;
  EXPECT_EQ(late.find("try again in a moment"), std::string::npos) << late;
  EXPECT_EQ(name(Bound::call_time), "call_time");
  // A call larger than any share is told that waiting cannot help.
  const Refusal oversized{Bound::call_bytes, Side::oversized, 96 * 1024};
  const std::string whole = sentence(oversized);
  EXPECT_NE(whole.find("(at most 48 KiB of the 96 KiB for all accounts)"), std::string::npos) << whole;
  EXPECT_NE(whole.find("too large for the service and will not fit however long one waits"), std::string::npos)
      << whole;
  EXPECT_EQ(whole.find("try again"), std::string::npos) << whole;
  EXPECT_EQ(oversized.status(), 413u);
  EXPECT_EQ(refusal_text(oversized), "Content Too Large: " + whole);
}

// A ticket grows under the rule, saying whose holding refused it, and
// shrinks to what its holder still holds, giving the rest back.
TEST(FairShare, ATicketGrowsSayingWhoRefusedAndShrinksToWhatIsLeft) {
  FairShare share(1024);
  auto ticket = *share.enter(Holder::account(1), 100);
  EXPECT_EQ(ticket.add(1000), Side::holder);
  EXPECT_EQ(ticket.add(100), std::nullopt);
  EXPECT_EQ(share.held(), 200u);
  ticket.shrink_to(30);
  EXPECT_EQ(ticket.units(), 30u);
  EXPECT_EQ(share.held_by(Holder::account(1)), 30u);
  ticket.shrink_to(500);  // never grows
  EXPECT_EQ(share.held(), 30u);
  auto other = *share.enter(Holder::account(2), 0);
  EXPECT_EQ(other.add(2000), Side::service);
  ticket.release();
  EXPECT_EQ(share.held(), 0u);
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
