// Time-based one-time passwords (RFC 6238 over RFC 4226 HOTP with HMAC-SHA-1):
// time origin 0, 30-second steps, 6 digits. Pure functions: the caller passes
// the current time and the last accepted step, and stores the step returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.h"

namespace orvane::web::totp {

inline constexpr std::int64_t kStepSeconds = 30;
inline constexpr int kDigits = 6;
inline constexpr std::size_t kSecretBytes = 20;

// 20 bytes from the secure random source: the raw HMAC key.
Secret generate_secret();

// The secret as authenticator apps take it: Base32, upper case, no padding.
Secret base32_secret(const Secret& secret);

// The step of a unix time, rounded toward minus infinity.
std::int64_t step_at(std::int64_t unix_seconds);

// The 6-digit code of one step.
std::string code_at_step(const Secret& secret, std::int64_t step);

// The step whose code equals `typed` (surrounding white space ignored),
// looking at the previous, current and next step of `unix_seconds` and only
// at steps above `last_step`; the highest match wins. None for no match or a
// text that is not exactly six ASCII digits.
std::optional<std::int64_t> verify_code(const Secret& secret, std::string_view typed, std::int64_t unix_seconds,
                                        std::optional<std::int64_t> last_step);

// "otpauth://totp/{issuer:account}?secret=...&issuer=...&algorithm=SHA1&digits=6&period=30"
Secret otpauth_uri(std::string_view issuer, std::string_view account_name, const Secret& secret);

// Every byte but ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
std::string urlencode(std::string_view text);

}  // namespace orvane::web::totp
