/*
 * Implements time-based one-time codes: a unix time becomes a step number, the step is hashed
 * under the secret, and the hash is cut down to six digits. verify_code runs that path for the
 * steps around the given time and returns the one that matched, which the caller hands back as
 * last_step on the next call. Nothing is kept here between calls.
 */
#include "web/totp.h"

#include <array>
#include <fmt/format.h>

#include "base/base32.h"
#include "base/text.h"
#include "base/url.h"
#include "web/crypto.h"
#include "web/digest.h"

namespace orvane::web::totp {

Secret generate_secret() { return Secret(crypto::random_bytes(kSecretBytes)); }

Secret base32_secret(const Secret& secret) { return Secret(base32::encode(secret.expose())); }

std::int64_t step_at(std::int64_t unix_seconds) {
  std::int64_t step = unix_seconds / kStepSeconds;
  // Division truncates toward zero, so a negative remainder needs one step less: -1 / 30 is 0,
  // corrected to -1.
  if (unix_seconds % kStepSeconds < 0) --step;
  return step;
}

std::string code_at_step(const Secret& secret, std::int64_t step) {
  auto counter_value = static_cast<std::uint64_t>(step);
  std::array<char, 8> counter{};
  // Big-endian, filled from the last byte: step 1 gives seven zero bytes and then 0x01.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<char>(counter_value & 0xff);
    counter_value >>= 8;
  }
  std::string mac = digest::hmac_sha1(secret.expose(), std::string_view(counter.data(), counter.size()));
  auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(mac[i])); };
  // The low four bits give at most 15, so the four bytes read end at index 18, inside the 20-byte
  // MAC.
  std::size_t offset = byte(mac.size() - 1) & 0x0f;
  std::uint32_t truncated =
      (byte(offset) & 0x7f) << 24 | byte(offset + 1) << 16 | byte(offset + 2) << 8 | byte(offset + 3);
  return fmt::format("{:06}", truncated % 1'000'000);
}

std::optional<std::int64_t> verify_code(const Secret& secret, std::string_view typed, std::int64_t unix_seconds,
                                        std::optional<std::int64_t> last_step) {
  std::string_view code = orvane::text::trim(typed);
  if (code.size() != static_cast<std::size_t>(kDigits)) return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t current = step_at(unix_seconds);
  std::optional<std::int64_t> matched;
  // Every candidate is computed and compared, so the time taken does not tell
  // which step matched.
  for (std::int64_t step = current - 1; step <= current + 1; ++step) {
    // Keeps an accepted code from matching again: with last_step equal to current, only current +
    // 1 is tried.
    if (last_step && step <= *last_step) continue;
    if (crypto::constant_time_equal(code_at_step(secret, step), code)) matched = step;
  }
  return matched;
}

Secret otpauth_uri(std::string_view issuer, std::string_view account_name, const Secret& secret) {
  // Encoded as one piece, so the colon between issuer and account becomes %3A.
  std::string label = urlencode(fmt::format("{}:{}", issuer, account_name));
  Secret encoded = base32_secret(secret);
  return Secret(fmt::format("otpauth://totp/{}?secret={}&issuer={}&algorithm=SHA1&digits={}&period={}", label,
                            encoded.expose(), urlencode(issuer), kDigits, kStepSeconds));
}

std::string urlencode(std::string_view text) { return url::percent_encode_component(text); }

}  // namespace orvane::web::totp
