/*
 * Decides whether an IP address may be connected to, and parses the network lists that decision
 * uses. Addresses are held as bytes in network order, so prefix matching is a walk over bits from
 * the front. address_refusal first reduces an IPv4-mapped address to IPv4, then looks it up in a
 * table of non-public ranges, and only on a hit consults the caller's list. The built-in table
 * passes through parse_networks too, so built-in and listed networks obey the same syntax and
 * prefix checks.
 */
#include "client/address_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane::client {
namespace {

// One row of the built-in table. The network is text that non_public parses; the kind is shown in
// the refusal message, and the link-local kind also overrides the caller's list.
struct Range {
  const char* network;
  const char* kind;
};

// Everything an address outside the public internet can be, IPv4 first.
constexpr Range kNonPublic[] = {
    {"0.0.0.0/8", "unspecified"},
    {"10.0.0.0/8", "private"},
    {"100.64.0.0/10", "shared"},
    {"127.0.0.0/8", "loopback"},
    {"169.254.0.0/16", "link-local"},
    {"172.16.0.0/12", "private"},
    {"192.168.0.0/16", "private"},
    {"224.0.0.0/4", "multicast"},
    {"255.255.255.255/32", "broadcast"},
    {"::/128", "unspecified"},
    {"::1/128", "loopback"},
    {"fc00::/7", "unique-local"},
    {"fe80::/10", "link-local"},
    {"ff00::/8", "multicast"},
};

// Compared by content with the kind of the matching row, so the spelling here and in the table
// must stay the same.
constexpr std::string_view kLinkLocal = "link-local";

// Parsed on the first call and kept for the life of the process. Only the first network of each
// entry is taken, so an entry must hold exactly one, and one that parse_networks accepts.
const std::vector<std::pair<Network, std::string_view>>& non_public() {
  static const auto table = [] {
    std::vector<std::pair<Network, std::string_view>> out;
    for (const Range& r : kNonPublic) out.emplace_back(parse_networks(r.network).value().front(), r.kind);
    return out;
  }();
  return table;
}

// ::ffff:a.b.c.d reaches a.b.c.d.
IpAddress unmapped(const IpAddress& address) {
  // Ten zero bytes and two of 0xff mark a mapped address; the IPv4 address is in the four bytes
  // after them.
  static constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (!address.v6 || !std::equal(std::begin(kMappedPrefix), std::end(kMappedPrefix), address.bytes.begin()))
    return address;
  IpAddress v4;
  std::copy_n(address.bytes.begin() + 12, 4, v4.bytes.begin());
  return v4;
}

// Needs a prefix from 0 to the address width. At full width there are no host bits, so the loop
// does not run and the network passes.
bool host_bits_clear(const Network& n) {
  const int width = n.base.v6 ? 128 : 32;
  for (int bit = n.prefix; bit < width; ++bit)
    if (n.base.bytes[bit / 8] & (0x80 >> (bit % 8))) return false;
  return true;
}

// Without a slash, find gives npos, and substr then takes the whole item as the address.
Result<Network> parse_network(std::string_view item) {
  const auto bad = [&] {
    return fail(fmt::format("not a CIDR network: {:?} (expected an address and a prefix length, such as 10.0.0.0/8 "
                            "or fd00::/8)",
                            item));
  };
  const std::size_t slash = item.find('/');
  auto address = IpAddress::parse(item.substr(0, slash));
  if (!address) return bad();
  const int width = address->v6 ? 128 : 32;
  int prefix = width;  // a bare address is a network of one
  if (slash != std::string_view::npos) {
    const std::string_view digits = item.substr(slash + 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    // from_chars reads a minus sign and stops quietly at the first non-digit, hence the checks on
    // sign and end: "/-1", "/8x" and "/33" on an IPv4 address are all refused.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix < 0 || prefix > width)
      return bad();
  }
  Network network{*address, prefix};
  if (!host_bits_clear(network))
    return fail(fmt::format("{:?} has address bits set past its prefix length of {}", item, prefix));
  return network;
}

}  // namespace

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  IpAddress out;
  if (::inet_pton(AF_INET, s.c_str(), out.bytes.data()) == 1) return out;
  out.v6 = true;
  if (::inet_pton(AF_INET6, s.c_str(), out.bytes.data()) == 1) return out;
  return std::nullopt;
}

std::optional<IpAddress> IpAddress::from_sockaddr(const sockaddr* address, std::size_t length) {
  IpAddress out;
  // The length is checked before the larger structure is copied out; copying also avoids relying
  // on the alignment of the caller's pointer.
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    std::memcpy(out.bytes.data(), &in.sin_addr, 4);
    return out;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    out.v6 = true;
    std::memcpy(out.bytes.data(), &in6.sin6_addr, 16);
    return out;
  }
  return std::nullopt;
}

std::string IpAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {0};
  ::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
  return text;
}

// Families never match each other, and a prefix of 0 contains every address of its own family.
bool Network::contains(const IpAddress& address) const {
  if (address.v6 != base.v6) return false;
  for (int bit = 0; bit < prefix; ++bit) {
    const std::uint8_t mask = 0x80 >> (bit % 8);
    if ((address.bytes[bit / 8] & mask) != (base.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

Result<std::vector<Network>> parse_networks(std::string_view list) {
  std::vector<Network> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = text::trim_blanks(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item.empty()) continue;
    ORVANE_TRY_ASSIGN(Network network, parse_network(item));
    out.push_back(network);
  }
  return out;
}

std::optional<std::string> address_refusal(const IpAddress& address, std::span<const Network> allowed) {
  const IpAddress judged = unmapped(address);
  const auto& ranges = non_public();
  const auto range = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return r.first.contains(judged); });
  if (range == ranges.end()) return std::nullopt;
  const bool listed = std::any_of(allowed.begin(), allowed.end(), [&](const Network& n) { return n.contains(judged); });
  // The metadata services of cloud hosts live there: no listing opens it.
  if (listed && range->second != kLinkLocal) return std::nullopt;
  return fmt::format("the address {} ({}) is not allowed", address.to_string(), range->second);
}

}  // namespace orvane::client
