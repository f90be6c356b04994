/*
 * Hashes the input in one OpenSSL call, then hex-encodes the raw bytes.
 */
#include "base/sha256.h"

#include <openssl/evp.h>

#include "base/hex.h"

namespace orvane::sha256 {

Result<std::string> hex_digest(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The length check ensures that success always means 32 bytes were encoded.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
    return fail("SHA-256 digest unavailable");
  return hex::encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace orvane::sha256
