// The service's bearer strings, their stored one-way form, the PKCE check and
// the authenticated sealing of the secrets the service must read back (TOTP
// secrets, YouTrack tokens) under the master key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::web::crypto {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

// `count` bytes from the operating system's secure random source.
std::string random_bytes(std::size_t count);

// True when both byte strings are equal; the time taken depends only on the
// lengths, not on where the first difference lies.
bool constant_time_equal(std::string_view a, std::string_view b);

// SipHash-2-4 of `bytes` under a key drawn once per process: a short key for
// an in-memory table that outside input names, so that no one can choose
// inputs whose keys collide, and the table holds no copy of the input.
std::uint64_t process_short_digest(std::string_view bytes);

// 32 random bytes in URL-safe Base64 without padding: 43 characters. The form
// of authorization codes, access and refresh tokens and client ids.
Secret generate_token();

// The stored form of a token or code: its SHA-256 as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// RFC 7636 S256: the challenge equals the URL-safe unpadded Base64 of
// SHA-256(verifier). Compared in constant time.
bool verify_pkce_s256(std::string_view verifier, std::string_view challenge);

// A 32-byte key from its text form: standard Base64 with canonical padding,
// surrounding white space ignored. `variable` names the environment variable
// in the error for text that is not Base64 ("{variable} is not valid base64");
// `what` names the key in the length error ("{what} must decode to 32 bytes, got {n}").
Result<Secret> decode_key_text(std::string_view text, std::string_view variable, std::string_view what);

// decode_key_text for the master key.
Result<Secret> decode_master_key(std::string_view text, std::string_view variable);

// Why a stored sealed value does not open, as the log tells the operator: a
// value sealed under one key never opens under another.
inline constexpr std::string_view kUnopenedCause =
    "it does not open under the current master key: ORVANE_MCP_MASTER_KEY is not the key it was sealed under "
    "(the key was changed or lost since), or the stored value is damaged";

// XChaCha20-Poly1305 under the master key. A sealed value is the 24-byte
// nonce followed by the ciphertext and its 16-byte tag (plaintext + 40 bytes);
// no associated data. Immutable; may be shared between threads.
class Crypto {
 public:
  // `key` must hold exactly kKeyBytes bytes (decode_master_key guarantees it).
  explicit Crypto(Secret key);

  Crypto(Crypto&&) noexcept = default;
  Crypto& operator=(Crypto&&) noexcept = default;
  Crypto(const Crypto&) = delete;
  Crypto& operator=(const Crypto&) = delete;

  // A new sealed value with a fresh random nonce.
  Result<std::string> encrypt(std::string_view plaintext) const;
  // The plaintext, or "ciphertext too short: {n} bytes" / "AEAD decryption
  // failed: {reason}". Never a partial plaintext.
  Result<Secret> decrypt(std::string_view sealed) const;

 private:
  Secret key_;
};

}  // namespace orvane::web::crypto
