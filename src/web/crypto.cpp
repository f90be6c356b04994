/*
 * Wraps libsodium and the base helpers into tokens, digests, comparisons and sealed values.
 * Randomness comes through random_bytes, which initialises libsodium first; generate_token, the
 * key of process_short_digest and the nonce in Crypto::encrypt rest on it. A master key arrives as
 * text, passes decode_key_text and is then held by Crypto, whose decrypt takes apart the layout
 * that encrypt writes. Bad input comes back as an error, while a crypto library that does not work
 * ends the process.
 */
#include "web/crypto.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "base/base64.h"
#include "base/sha256.h"
#include "base/text.h"
#include "web/digest.h"

namespace orvane::web::crypto {
namespace {

// libsodium must be initialised once before its random source is used;
// sodium_init is itself safe to call from several threads.
void ensure_sodium() {
  // The initialiser of a local static runs once and concurrent first callers wait for it.
  // sodium_init returns 1 when the library is already initialised, so only a negative result is
  // fatal.
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fprintf(stderr, "fatal: libsodium could not be initialised\n");
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string random_bytes(std::size_t count) {
  ensure_sodium();
  std::string out(count, '\0');
  randombytes_buf(out.data(), out.size());
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // An empty view may hold a null pointer, so it is answered before sodium_memcmp is called.
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint64_t process_short_digest(std::string_view bytes) {
  // The key is drawn on the first call and lost at exit, so a digest must not be stored or
  // compared across restarts.
  static const std::string key = random_bytes(crypto_shorthash_KEYBYTES);
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, bytes_of(bytes), bytes.size(), bytes_of(key));
  std::uint64_t digest = 0;
  // The first byte ends in the top 8 bits: 01 02 03 04 05 06 07 08 gives 0x0102030405060708 on
  // either byte order.
  for (unsigned char b : out) digest = digest << 8 | b;
  return digest;
}

Secret generate_token() {
  Secret raw(random_bytes(32));
  return Secret(base64::encode_url(raw.expose()));
}

std::string sha256_hex(std::string_view bytes) {
  auto hex = sha256::hex_digest(bytes);
  if (!hex) {
    // Only an unusable OpenSSL fails here; a token without its stored form
    // could neither be stored nor checked.
    std::fprintf(stderr, "fatal: %s\n", hex.error().message().c_str());
    std::abort();
  }
  return std::move(*hex);
}

bool verify_pkce_s256(std::string_view verifier, std::string_view challenge) {
  std::string expected = base64::encode_url(digest::sha256(verifier));
  return constant_time_equal(expected, challenge);
}

Result<Secret> decode_key_text(std::string_view text, std::string_view variable, std::string_view what) {
  auto decoded = base64::decode(orvane::text::trim(text));
  if (!decoded) return fail(std::move(decoded).error().context(fmt::format("{} is not valid base64", variable)));
  Secret key(std::move(*decoded));
  // Valid Base64 can still have the wrong length: 24 characters ending in "==" decode to 16 bytes
  // and fail here.
  if (key.size() != kKeyBytes) return fail(fmt::format("{} must decode to {} bytes, got {}", what, kKeyBytes, key.size()));
  return key;
}

Result<Secret> decode_master_key(std::string_view text, std::string_view variable) {
  return decode_key_text(text, variable, "master key");
}

Crypto::Crypto(Secret key) : key_(std::move(key)) { ensure_sodium(); }

Result<std::string> Crypto::encrypt(std::string_view plaintext) const {
  static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kNonceBytes);
  static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kTagBytes);
  // The constructor does not check the length, and libsodium reads kKeyBytes bytes from the bare
  // pointer.
  if (key_.size() != kKeyBytes) return fail(fmt::format("AEAD encryption failed: key must be {} bytes", kKeyBytes));
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return fail("AEAD encryption failed: plaintext too long");
  std::string out = random_bytes(kNonceBytes);
  // A 5-byte plaintext needs 24 + 5 + 16 = 45 bytes. The resize may move the buffer, so `cipher`
  // is taken after it.
  out.resize(kNonceBytes + plaintext.size() + kTagBytes);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + kNonceBytes;
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(cipher, &written, bytes_of(plaintext), plaintext.size(), nullptr, 0,
                                                 nullptr, bytes_of(out), bytes_of(key_.expose())) != 0)
    return fail("AEAD encryption failed: the cipher refused the input");
  out.resize(kNonceBytes + written);
  return out;
}

Result<Secret> Crypto::decrypt(std::string_view sealed) const {
  if (sealed.size() < kNonceBytes) return fail(fmt::format("ciphertext too short: {} bytes", sealed.size()));
  if (key_.size() != kKeyBytes) return fail(fmt::format("AEAD decryption failed: key must be {} bytes", kKeyBytes));
  std::string_view body = sealed.substr(kNonceBytes);
  if (body.size() < kTagBytes) return fail("AEAD decryption failed: sealed value is shorter than its tag");
  // Both length checks above keep this subtraction from wrapping: a 45-byte sealed value has a
  // 21-byte body and a 5-byte plaintext.
  std::string plain(body.size() - kTagBytes, '\0');
  unsigned long long written = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()), &written, nullptr,
                                                      bytes_of(body), body.size(), nullptr, 0, bytes_of(sealed),
                                                      bytes_of(key_.expose()));
  if (rc != 0) {
    sodium_memzero(plain.data(), plain.size());
    return fail("AEAD decryption failed: the sealed value does not authenticate under this key");
  }
  Secret opened(std::move(plain));
  // A short text lives inside the string object itself and is copied, not moved.
  sodium_memzero(plain.data(), plain.capacity());
  return opened;
}

}  // namespace orvane::web::crypto
