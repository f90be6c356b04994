// Base64 (RFC 4648) in the two forms the service uses: the standard alphabet
// with "=" padding, and the URL-safe alphabet without padding. Decoding is
// strict: only the canonical text of some byte string is accepted, so every
// value has exactly one accepted spelling.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::base64 {

// Standard alphabet ("+" and "/"), padded with "=" to a multiple of 4.
std::string encode(std::string_view bytes);
// URL-safe alphabet ("-" and "_"), no padding.
std::string encode_url(std::string_view bytes);

// Standard alphabet with canonical padding; refuses a missing or surplus "=",
// other characters (white space included) and non-zero trailing bits.
Result<std::string> decode(std::string_view text);
// URL-safe alphabet; refuses any "=", other characters and non-zero trailing bits.
Result<std::string> decode_url(std::string_view text);

}  // namespace orvane::base64
