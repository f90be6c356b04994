/*
 * Checks which IP addresses a client may connect to, given a list of networks that opens otherwise
 * refused ranges. parse_networks turns text into that list, IpAddress is read from text or from a
 * socket address, and address_refusal combines the two into either nothing, meaning allowed, or a
 * reason. The tests cover the edges of the ranges, the errors in a list and the reading of socket
 * structures.
 */
#include "client/address_policy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace orvane::client {
namespace {

// A list that cannot be read marks the test as failed and continues with no networks, so that a
// missing result is not dereferenced.
std::vector<Network> networks(std::string_view list) {
  auto parsed = parse_networks(list);
  EXPECT_TRUE(parsed) << parsed.error().to_string();
  return parsed ? *parsed : std::vector<Network>{};
}

TEST(AddressPolicy, OnlyPublicAddressesAndListedNetworksPass) {
  // The uneven blanks are part of the test, and the last entry has no prefix length, so it opens
  // that single host and not its neighbours. The link-local entries are there to show that listing
  // them has no effect.
  const auto listed = networks("10.1.0.0/16, 127.0.0.0/8,fd00:1::/32 , 169.254.0.0/16, fe80::/10, 192.168.7.7");
  struct Case {
    const char* address;
    const char* kind;  // nullptr: allowed
    bool listed;       // allowed with `listed`
  } cases[] = {
      {"127.0.0.1", "loopback", true},
      {"127.255.255.254", "loopback", true},
      {"10.0.0.1", "private", false},
      {"10.1.2.3", "private", true},
      {"172.16.0.1", "private", false},
      {"172.31.255.255", "private", false},
      {"192.168.1.1", "private", false},
      {"192.168.7.7", "private", true},
      {"100.64.0.1", "shared", false},
      {"100.127.255.255", "shared", false},
      {"169.254.169.254", "link-local", false},  // listed, yet never allowed
      {"0.0.0.0", "unspecified", false},
      {"0.1.2.3", "unspecified", false},
      {"224.0.0.1", "multicast", false},
      {"239.255.255.250", "multicast", false},
      {"255.255.255.255", "broadcast", false},
      {"::1", "loopback", false},
      {"::", "unspecified", false},
      {"fc00::1", "unique-local", false},
      {"fd12:3456::1", "unique-local", false},
      {"fd00:1::5", "unique-local", true},
      {"fe80::1", "link-local", false},  // listed, yet never allowed
      {"febf::1", "link-local", false},
      {"ff02::1", "multicast", false},
      {"::ffff:127.0.0.1", "loopback", true},
      {"::ffff:10.0.0.1", "private", false},
      {"::ffff:169.254.169.254", "link-local", false},
      {"8.8.8.8", nullptr, true},
      {"172.32.0.1", nullptr, true},
      {"100.128.0.1", nullptr, true},
      {"11.0.0.1", nullptr, true},
      {"192.169.0.1", nullptr, true},
      {"2001:db8::1", nullptr, true},
      {"2a00:1450:4001::200e", nullptr, true},
      {"::ffff:8.8.8.8", nullptr, true},
      {"fec0::1", nullptr, true},
  };
  // Each address is judged without a list and with one. An IPv4 address written in mapped IPv6
  // form is classed by the IPv4 address inside it, so the listed IPv4 loopback network opens
  // mapped loopback but not the IPv6 loopback address.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto address = IpAddress::parse(c.address);
    ASSERT_TRUE(address);
    const auto refused = address_refusal(*address, {});
    const auto with_list = address_refusal(*address, listed);
    if (!c.kind) {
      EXPECT_FALSE(refused) << *refused;
      EXPECT_FALSE(with_list);
      continue;
    }
    // The reason repeats the address as spelled in the case, mapped prefix included, so the text
    // form has to survive parsing unchanged.
    const std::string reason = std::string("the address ") + c.address + " (" + c.kind + ") is not allowed";
    EXPECT_EQ(refused, reason);
    if (c.listed)
      EXPECT_FALSE(with_list) << *with_list;
    else
      EXPECT_EQ(with_list, reason);
  }
}

// Commas separate the entries and blanks around them are dropped, so a list of just a comma holds
// none, while two networks parted by a blank are one bad entry. A network with bits set beyond its
// prefix is refused rather than rounded down.
TEST(AddressPolicy, NetworksAreCheckedWhenRead) {
  struct Case {
    const char* list;
    std::size_t count;
    const char* error;  // nullptr: read
  } cases[] = {
      {"", 0, nullptr},
      {" , ", 0, nullptr},
      {"127.0.0.0/8", 1, nullptr},
      {"0.0.0.0/0,::/0", 2, nullptr},
      {"10.0.0.5, fd00::/8,\t192.168.0.0/24", 3, nullptr},
      {"10.0.0.0/33", 0, "not a CIDR network: \"10.0.0.0/33\""},
      {"fd00::/129", 0, "not a CIDR network: \"fd00::/129\""},
      {"10.0.0.0/", 0, "not a CIDR network: \"10.0.0.0/\""},
      {"10.0.0.0/8x", 0, "not a CIDR network: \"10.0.0.0/8x\""},
      {"10.0.0.0/-1", 0, "not a CIDR network: \"10.0.0.0/-1\""},
      {"10.0.0/8", 0, "not a CIDR network: \"10.0.0/8\""},
      {"localhost", 0, "not a CIDR network: \"localhost\""},
      {"127.0.0.0/8 10.0.0.0/8", 0, "not a CIDR network: \"127.0.0.0/8 10.0.0.0/8\""},
      {"10.0.0.1/8", 0, "\"10.0.0.1/8\" has address bits set past its prefix length of 8"},
      {"fd00::1/8", 0, "\"fd00::1/8\" has address bits set past its prefix length of 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    auto parsed = parse_networks(c.list);
    if (!c.error) {
      ASSERT_TRUE(parsed) << parsed.error().to_string();
      EXPECT_EQ(parsed->size(), c.count);
      continue;
    }
    ASSERT_FALSE(parsed);
    // Compares just the beginning, which leaves room for a longer explanation after it.
    EXPECT_TRUE(parsed.error().message().starts_with(c.error)) << parsed.error().message();
  }
  // Everything listed opens every address but link-local ones.
  const auto all = networks("0.0.0.0/0, ::/0");
  EXPECT_FALSE(address_refusal(*IpAddress::parse("10.0.0.1"), all));
  EXPECT_FALSE(address_refusal(*IpAddress::parse("::1"), all));
  EXPECT_TRUE(address_refusal(*IpAddress::parse("169.254.169.254"), all));
  EXPECT_TRUE(address_refusal(*IpAddress::parse("fe80::1"), all));
}

TEST(AddressPolicy, SocketAddressesAreReadByFamily) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, "192.168.1.9", &v4.sin_addr), 1);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:10.0.0.1", &v6.sin6_addr), 1);
  auto a = IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
  // The mapped address keeps its IPv6 spelling here; it is not turned into plain IPv4.
  auto b = IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->to_string(), "192.168.1.9");
  EXPECT_EQ(b->to_string(), "::ffff:10.0.0.1");
  // A length one byte short of the structure gives no address, even though the family is known.
  EXPECT_FALSE(IpAddress::from_sockaddr(reinterpret_cast<const sockaddr*>(&v4), sizeof v4 - 1));
  sockaddr other{};
  // A family other than IPv4 and IPv6 has no IP address to read and gives nothing.
  other.sa_family = AF_UNIX;
  EXPECT_FALSE(IpAddress::from_sockaddr(&other, sizeof other));
}

}  // namespace
}  // namespace orvane::client
