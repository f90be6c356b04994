// Base32 (RFC 4648, standard alphabet "A"-"Z", "2"-"7"), as authenticator
// apps expect a shared secret to be typed or scanned.
#pragma once

#include <string>
#include <string_view>

namespace orvane::base32 {

// Upper case, without "=" padding: 20 bytes give 32 characters.
std::string encode(std::string_view bytes);

}  // namespace orvane::base32
