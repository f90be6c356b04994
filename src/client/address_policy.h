// Which IP addresses a client may connect to. A client that fetches URLs
// other people give (the hosted service) reaches only public addresses and
// the networks its operator lists: never the host it runs on, the private
// networks around it or the link-local cloud metadata service.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct sockaddr;

namespace orvane::client {

struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // an IPv4 address in the first four

  // Dotted IPv4 or IPv6 text as inet_pton reads it.
  static std::optional<IpAddress> parse(std::string_view text);
  // An AF_INET or AF_INET6 socket address; nothing for another family.
  static std::optional<IpAddress> from_sockaddr(const sockaddr* address, std::size_t length);

  std::string to_string() const;
};

struct Network {
  IpAddress base;
  int prefix = 0;  // the leading bits that count

  bool contains(const IpAddress& address) const;
};

// A comma-separated list of CIDR networks ("10.0.0.0/8, fd00::/8"); blanks
// around each are ignored and an empty list gives none. A network with bits
// set past its prefix is refused, as it is most likely a typing mistake.
Result<std::vector<Network>> parse_networks(std::string_view list);

// Why `address` may not be connected to, or nothing when it may: public
// addresses may, and addresses in `allowed`, save link-local ones, which
// nothing allows. An IPv4-mapped IPv6 address is judged as its IPv4 address.
std::optional<std::string> address_refusal(const IpAddress& address, std::span<const Network> allowed);

// The rule a client applies to every connection it opens.
struct AddressPolicy {
  std::vector<Network> allowed;
  // Follows the reason in a refusal's message: how the refused network can
  // be allowed ("; ..."), empty for nothing.
  std::string advice;
};

}  // namespace orvane::client
