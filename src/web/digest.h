// Digests and message authentication over OpenSSL EVP, as raw bytes.
#pragma once

#include <string>
#include <string_view>

namespace orvane::web::digest {

// 32 bytes.
std::string sha256(std::string_view bytes);
// 48 bytes.
std::string sha384(std::string_view bytes);

// RFC 2104 HMAC: 32 bytes with SHA-256, 20 bytes with SHA-1.
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string hmac_sha1(std::string_view key, std::string_view message);

}  // namespace orvane::web::digest
