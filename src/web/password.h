// Password hashing: Argon2id PHC strings with a fresh 16-byte salt each.
// Verification follows the parameters each stored string names, so strings
// made under earlier cost settings (or by argon2i/argon2d) keep working.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::web::password {

inline constexpr std::string_view kLogTarget = "orvane_web::password";

// Cost of new hashes (memory in KiB, passes, lanes) and their output length.
inline constexpr std::uint32_t kMemoryKib = 19456;
inline constexpr std::uint32_t kPasses = 2;
inline constexpr std::uint32_t kLanes = 1;
inline constexpr std::size_t kOutputBytes = 32;
inline constexpr std::size_t kSaltBytes = 16;

// "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>"; the password's exact UTF-8
// bytes are hashed. Fails only with "hashing password failed: {reason}".
Result<std::string> hash_password(const Secret& password);

// True only when `password` matches `stored`. A `stored` text that is not a
// PHC string is logged at error level and gives false, like a wrong password.
bool verify_password(const Secret& password, std::string_view stored);

// The work verify_password does for a current-cost hash, against a string made
// once per process with the current parameters; always false. A sign-in for
// an address without an account spends it, so that the time taken does not
// tell whether the account exists.
bool verify_without_account(const Secret& password);

}  // namespace orvane::web::password
