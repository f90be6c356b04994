// Statements over accounts and their recovery codes. Each operation runs one
// statement or one transaction on the pool, logs one "db: " event on success
// and fails with its lower-case step phrase over the database's error.
// Addresses go through normalize_email; times come from now_unix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "web/db/migrations.h"
#include "web/db/pool.h"

namespace orvane::web::db {

inline constexpr std::string_view kStatusActive = "active";
inline constexpr std::string_view kStatusBanned = "banned";

// Migration 1001, "staged totp secret": the column that holds a re-enrolment's
// new secret beside the enrolled one until a code of it is confirmed.
std::vector<Migration> staged_totp_migrations();

struct Account {
  std::int64_t id = 0;
  std::string email;          // normalised
  std::string password_hash;  // Argon2id PHC string
  std::optional<std::string> totp_secret_enc;  // sealed TOTP secret, while one is staged or enrolled
  std::optional<std::int64_t> totp_enrolled_at;
  std::optional<std::string> totp_pending_secret_enc;  // sealed re-enrolment secret, until confirmed
  std::optional<std::int64_t> totp_last_step;  // highest TOTP step accepted so far
  std::string status;                          // "active" or "banned"
  bool is_admin = false;
  std::int64_t created_at = 0;
  std::int64_t session_epoch = 0;

  // Exactly "active", byte for byte.
  bool is_active() const { return status == kStatusActive; }
};

struct AdminAccountRow {
  std::int64_t id = 0;
  std::string email;
  std::string status;
  bool is_admin = false;
  bool totp_enrolled = false;
  std::int64_t created_at = 0;
};

Result<std::optional<Account>> get_account_by_id(const Pool& pool, std::int64_t id);
Result<std::optional<Account>> get_account_by_email(const Pool& pool, std::string_view email);
// Inserts an active account and reads it back. An address already present
// (after normalisation) fails under "creating account" with an AddressTaken
// detail; any other failure (a database it cannot write) has none.
Result<Account> create_account(const Pool& pool, std::string_view email, std::string_view password_hash,
                               bool is_admin);
struct AddressTaken {};
// Whether `error` is create_account's refusal of an address already present.
bool is_address_taken(const Error& error);
Status update_password(const Pool& pool, std::int64_t account_id, std::string_view password_hash);
// True when a row was removed; its codes, tokens and instance go with it.
Result<bool> delete_account(const Pool& pool, std::int64_t account_id);
Status set_account_status(const Pool& pool, std::int64_t account_id, std::string_view status);

// Second factor.
// Stages a sealed secret and clears any enrolment.
Status set_totp_secret(const Pool& pool, std::int64_t account_id, std::string_view secret_enc);
Status complete_totp_enrolment(const Pool& pool, std::int64_t account_id, std::int64_t step);
// Stages a re-enrolment's sealed secret beside the enrolled one, which stays in force.
Status stage_totp_reenrolment(const Pool& pool, std::int64_t account_id, std::string_view secret_enc);
// Makes the staged re-enrolment secret the enrolled one, provided it is still
// `secret_enc` (a later staging wins); true when it was.
Result<bool> complete_totp_reenrolment(const Pool& pool, std::int64_t account_id, std::string_view secret_enc,
                                       std::int64_t step);
// True when `step` is now recorded; false when the stored step was already
// equal or greater (a replayed or older code).
Result<bool> record_totp_step(const Pool& pool, std::int64_t account_id, std::int64_t step);
// Clears the secrets, the enrolment and the recovery codes, in one transaction.
Status reset_totp(const Pool& pool, std::int64_t account_id);

// Recovery codes, as SHA-256 hex.
// Replaces all of the account's codes in one transaction; a hash given twice
// fails the whole replacement and the earlier codes stay.
Status replace_recovery_codes(const Pool& pool, std::int64_t account_id, const std::vector<std::string>& code_hashes);
// True exactly when an unused code of this account was spent now.
Result<bool> redeem_recovery_code(const Pool& pool, std::int64_t account_id, std::string_view code_hash);
Result<std::int64_t> count_unused_recovery_codes(const Pool& pool, std::int64_t account_id);

// Administration.
// Newest first; accounts of the same second by descending id.
Result<std::vector<AdminAccountRow>> list_admin_account_rows(const Pool& pool);
// The live tokens an action revoked, of each kind: a grant holds one of each.
struct RevokedTokens {
  std::uint64_t access = 0;
  std::uint64_t refresh = 0;
};
// Revokes the account's live tokens, voids its unused authorization codes and
// advances its session epoch.
Result<RevokedTokens> force_logout_account(const Pool& pool, std::int64_t account_id);
// Marks the account banned, revokes its live tokens and voids its unused
// authorization codes.
Result<RevokedTokens> ban_account_and_revoke_tokens(const Pool& pool, std::int64_t account_id);

}  // namespace orvane::web::db
