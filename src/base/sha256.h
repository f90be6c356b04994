// SHA-256 (FIPS 180-4) digests as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::sha256 {

// 64 lower-case hexadecimal characters. Fails only when the crypto library
// cannot compute the digest at all.
Result<std::string> hex_digest(std::string_view bytes);

}  // namespace orvane::sha256
