// Browser sessions without a server-side table: a small record written as
// compact JSON and signed with HMAC-SHA256 under the session key. The cookie
// value is base64url(json) "." base64url(mac), both without padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::web::session {

// HMAC-SHA256 (RFC 2104) of `message` under `key`: 32 bytes.
std::string hmac_sha256(std::string_view key, std::string_view message);

// A 32-byte session key from standard Base64 text with canonical padding,
// surrounding white space ignored.
Result<Secret> decode_session_key(std::string_view text, std::string_view variable);

// Signs and checks session tokens. Immutable; may be shared between threads.
class SessionSigner {
 public:
  explicit SessionSigner(Secret key) : key_(std::move(key)) {}

  SessionSigner(SessionSigner&&) noexcept = default;
  SessionSigner& operator=(SessionSigner&&) noexcept = default;
  SessionSigner(const SessionSigner&) = delete;
  SessionSigner& operator=(const SessionSigner&) = delete;

  std::string sign(std::string_view payload) const;
  // A keyed digest of server-side state that a session is bound to (a
  // password hash): it changes with the state and tells nothing of it.
  std::string bind(std::string_view state) const;
  // The payload of a token whose signature checks; the MAC is compared in
  // constant time.
  Result<std::string> verify(std::string_view token) const;

 private:
  Secret key_;
};

// How long a session counts from its issue time: a signed-in one 14 days
// (the cookie's Max-Age too), a pending second factor 10 minutes.
inline constexpr std::int64_t kSignedInLifetime = 14 * 24 * 60 * 60;
inline constexpr std::int64_t kPendingLifetime = 10 * 60;

// Members are written in this order; absent optionals are left out.
struct BrowserSession {
  std::optional<std::string> return_to;   // local path to continue to after sign-in
  std::optional<std::int64_t> account_id;  // the signed-in account
  std::int64_t session_epoch = 0;          // the account's epoch when the session was issued
  std::optional<std::int64_t> pending_account_id;  // passed the password, owes the second factor
  std::optional<std::int64_t> issued_at{};         // unix seconds, for a signed-in or pending session
  std::optional<std::string> password_binding{};   // pending: SessionSigner::bind of the password hash

  // Issued less than `lifetime` seconds before `now` (and not after it); a
  // session without an issue time never is.
  bool issued_within(std::int64_t lifetime, std::int64_t now) const;

  bool operator==(const BrowserSession&) const = default;

  // The cookie value.
  Result<std::string> seal(const SessionSigner& signer) const;
  // Verifies and reads a cookie value. Unknown members are ignored, a repeated
  // known member or a value of the wrong type is refused, null reads as absent.
  // Says nothing about whether the account still exists or is active.
  static Result<BrowserSession> open(const SessionSigner& signer, std::string_view token);
};

}  // namespace orvane::web::session
