#include "web/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace orvane::web::digest {
namespace {

// These fail only when OpenSSL itself is unusable (no memory, no default
// provider); nothing sensible can run on then, so the process stops.
[[noreturn]] void crypto_library_failed(const char* what) {
  std::fprintf(stderr, "fatal: OpenSSL could not compute %s\n", what);
  std::abort();
}

std::string digest_of(const EVP_MD* md, std::string_view bytes, const char* what) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1) crypto_library_failed(what);
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hmac_of(const EVP_MD* md, std::string_view key, std::string_view message, const char* what) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty key is a valid HMAC key; OpenSSL wants a non-null pointer for it.
  static const unsigned char empty = 0;
  const void* key_data = key.empty() ? &empty : static_cast<const void*>(key.data());
  if (HMAC(md, key_data, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), out, &length) == nullptr)
    crypto_library_failed(what);
  return std::string(reinterpret_cast<const char*>(out), length);
}

}  // namespace

std::string sha256(std::string_view bytes) { return digest_of(EVP_sha256(), bytes, "SHA-256"); }
std::string sha384(std::string_view bytes) { return digest_of(EVP_sha384(), bytes, "SHA-384"); }

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_of(EVP_sha256(), key, message, "HMAC-SHA256");
}
std::string hmac_sha1(std::string_view key, std::string_view message) {
  return hmac_of(EVP_sha1(), key, message, "HMAC-SHA1");
}

}  // namespace orvane::web::digest
