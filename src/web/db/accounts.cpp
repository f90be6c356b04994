/*
 * Reads and changes accounts, their second factor and their recovery codes in SQLite. The public
 * functions pass fixed statement text and bound values to the sql helpers under a step phrase,
 * return early when that fails, and log after success. Races over one-time values are settled in
 * the WHERE clauses: the update matches only while the row is in the expected state, and the
 * changed-row count tells who won. Changes that must stand together share a transaction, which
 * takes effect only at its commit. Force-logout and ban both go through revoke_tokens.
 */
#include "web/db/accounts.h"

#include <sqlite3.h>

#include "base/log.h"
#include "web/db/common.h"
#include "web/db/sql.h"

namespace orvane::web::db {
namespace {

// Shipped text: never change it, add a migration instead.
constexpr std::string_view kStagedTotpSql = R"sql(-- A re-enrolment's new secret waits here; the enrolled one stays in force until it is confirmed.
ALTER TABLE accounts ADD COLUMN totp_pending_secret_enc BLOB;
)sql";

constexpr const char* kById = "SELECT * FROM accounts WHERE id = ?";
constexpr const char* kByEmail = "SELECT * FROM accounts WHERE email = ?";
constexpr const char* kInsert =
    "INSERT INTO accounts (email, password_hash, status, is_admin, created_at) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kUpdatePassword = "UPDATE accounts SET password_hash = ? WHERE id = ?";
constexpr const char* kDelete = "DELETE FROM accounts WHERE id = ?";
constexpr const char* kSetStatus = "UPDATE accounts SET status = ? WHERE id = ?";
// The recorded step goes with the old secret: left in place, it could make record_totp_step refuse
// codes of the new one. Until complete_totp_enrolment runs, the row has a secret but no enrolment
// time.
constexpr const char* kStageTotp =
    "UPDATE accounts SET totp_secret_enc = ?, totp_pending_secret_enc = NULL, totp_enrolled_at = NULL, "
    "totp_last_step = NULL WHERE id = ?";
constexpr const char* kStageReenrolment = "UPDATE accounts SET totp_pending_secret_enc = ? WHERE id = ?";
// SQLite evaluates the right-hand sides before it assigns, so the secret receives the pending
// value although the same statement sets that column to NULL. The last condition ties the change
// to the secret whose code was checked: if A was staged and then B, confirming A matches no row.
constexpr const char* kCompleteReenrolment =
    "UPDATE accounts SET totp_secret_enc = totp_pending_secret_enc, totp_pending_secret_enc = NULL, "
    "totp_enrolled_at = ?, totp_last_step = ? WHERE id = ? AND totp_pending_secret_enc = ?";
constexpr const char* kCompleteTotp = "UPDATE accounts SET totp_enrolled_at = ?, totp_last_step = ? WHERE id = ?";
// With 100 stored, steps 99 and 100 change nothing and 101 is written. The NULL case lets the
// first step in, since a comparison with NULL is not true.
constexpr const char* kRecordStep =
    "UPDATE accounts SET totp_last_step = ? WHERE id = ? AND (totp_last_step IS NULL OR totp_last_step < ?)";
constexpr const char* kClearTotp =
    "UPDATE accounts SET totp_secret_enc = NULL, totp_pending_secret_enc = NULL, totp_enrolled_at = NULL, "
    "totp_last_step = NULL WHERE id = ?";
constexpr const char* kDeleteCodes = "DELETE FROM account_recovery_codes WHERE account_id = ?";
constexpr const char* kInsertCode =
    "INSERT INTO account_recovery_codes (account_id, code_hash, created_at) VALUES (?, ?, ?)";
// The used_at condition makes a code good for one use: of two concurrent redemptions, the second
// finds the column set and changes no row.
constexpr const char* kRedeemCode =
    "UPDATE account_recovery_codes SET used_at = ? WHERE account_id = ? AND code_hash = ? AND used_at IS NULL";
constexpr const char* kCountUnused =
    "SELECT COUNT(*) FROM account_recovery_codes WHERE account_id = ? AND used_at IS NULL";
// The columns are named so that the password hash and sealed secrets are never fetched for the
// list; enrolment is reduced to 0 or 1 in the query.
constexpr const char* kAdminRows =
    "SELECT id, email, status, is_admin, (totp_enrolled_at IS NOT NULL) AS totp_enrolled, created_at FROM accounts "
    "ORDER BY created_at DESC, id DESC";
// The revoked = 0 condition here and in kRevokeRefresh makes the changed-row count the number of
// live tokens; repeating the action at once gives 0.
constexpr const char* kRevokeAccess = "UPDATE access_tokens SET revoked = 1 WHERE account_id = ? AND revoked = 0";
constexpr const char* kRevokeRefresh = "UPDATE refresh_tokens SET revoked = 1 WHERE account_id = ? AND revoked = 0";
// Expired rather than marked used: presenting a used code again revokes its
// grant, and a voided code was never redeemed.
constexpr const char* kVoidCodes =
    "UPDATE authorization_codes SET expires_at = -1 WHERE account_id = ? AND used = 0";
// The increment happens inside the database, so two concurrent bumps advance the epoch by two and
// neither is lost.
constexpr const char* kBumpEpoch = "UPDATE accounts SET session_epoch = session_epoch + 1 WHERE id = ?";

// Columns are found by name, so their order in the table does not matter to the SELECT * queries.
// It expects totp_pending_secret_enc, so the migration from staged_totp_migrations must have been
// applied before accounts are read.
Account read_account(const SQLite::Statement& st) {
  Account a;
  a.id = sql::get_int(st, "id");
  a.email = sql::get_text(st, "email");
  a.password_hash = sql::get_text(st, "password_hash");
  a.totp_secret_enc = sql::get_optional_blob(st, "totp_secret_enc");
  a.totp_enrolled_at = sql::get_optional_int(st, "totp_enrolled_at");
  a.totp_pending_secret_enc = sql::get_optional_blob(st, "totp_pending_secret_enc");
  a.totp_last_step = sql::get_optional_int(st, "totp_last_step");
  a.status = sql::get_text(st, "status");
  a.is_admin = sql::get_bool(st, "is_admin");
  a.created_at = sql::get_int(st, "created_at");
  a.session_epoch = sql::get_int(st, "session_epoch");
  return a;
}

// The access and refresh tokens of the account revoked inside an open
// transaction; those that were live. Codes not yet redeemed are voided too,
// so none issued before can mint tokens afterwards.
RevokedTokens revoke_tokens(SQLite::Database& db, std::int64_t account_id) {
  auto access = sql::execute_step(db, kRevokeAccess, "revoking account access tokens", account_id);
  auto refresh = sql::execute_step(db, kRevokeRefresh, "revoking account refresh tokens", account_id);
  // The number of voided codes is not reported; the result counts tokens only.
  sql::execute_step(db, kVoidCodes, "voiding account authorization codes", account_id);
  return {static_cast<std::uint64_t>(access), static_cast<std::uint64_t>(refresh)};
}

}  // namespace

std::vector<Migration> staged_totp_migrations() {
  std::vector<Migration> list;
  list.push_back(Migration::make(1001, "staged totp secret", std::string(kStagedTotpSql)));
  return list;
}

// An unknown id is a success with an empty optional; an error means that the query itself failed.
Result<std::optional<Account>> get_account_by_id(const Pool& pool, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto account, sql::first_row(pool, kById, "fetching account by id", read_account, id));
  log::debug(kLogTarget, "db: get account by id", {{"id", id}, {"found", account.has_value()}});
  return account;
}

Result<std::optional<Account>> get_account_by_email(const Pool& pool, std::string_view email) {
  // create_account stores the normalised address and the query compares with that, so a lookup by
  // the raw text could miss an existing account.
  std::string normalized = normalize_email(email);
  ORVANE_TRY_ASSIGN(auto account, sql::first_row(pool, kByEmail, "fetching account by email", read_account, normalized));
  log::debug(kLogTarget, "db: get account by email", {{"email", normalized}, {"found", account.has_value()}});
  return account;
}

// A taken address leaves the lambda as an empty optional, with the database's message kept in
// `taken`, and only becomes an error after the write has ended. Other exceptions are rethrown, so
// is_address_taken does not mistake them for a duplicate.
Result<Account> create_account(const Pool& pool, std::string_view email, std::string_view password_hash,
                               bool is_admin) {
  std::string normalized = normalize_email(email);
  std::string taken;
  // Read back before the commit, so that an account answered as not created
  // is not saved either.
  ORVANE_TRY_ASSIGN(std::optional<Account> created,
                    sql::write(pool, "creating account", [&](SQLite::Database& db) -> std::optional<Account> {
                      auto tx = sql::begin(db);
                      SQLite::Statement st(db, kInsert);
                      sql::bind(st, normalized, password_hash, kStatusActive, is_admin, now_unix(pool));
                      try {
                        st.exec();
                      } catch (const SQLite::Exception& e) {
                        // The address is the table's only UNIQUE column.
                        if (e.getExtendedErrorCode() != SQLITE_CONSTRAINT_UNIQUE) throw;
                        taken = e.what();
                        return std::nullopt;
                      }
                      // The value belongs to the connection and a later insert on it would replace
                      // it, so it is read straight after this one.
                      const std::int64_t id = db.getLastInsertRowid();
                      // Reading on the same connection sees the row before it is committed, along
                      // with columns that the insert does not name, such as session_epoch.
                      auto account = sql::first_row_step(db, kById, "fetching account by id", read_account, id);
                      if (!account) throw std::runtime_error("account vanished after insert");
                      tx.commit();
                      return account;
                    }));
  if (!created) return fail(Error::with_detail(std::move(taken), AddressTaken{}).context("creating account"));
  // The address stays out of the log; the id names the account.
  log::info(kLogTarget, "db: created account", {{"account_id", created->id}, {"is_admin", is_admin}});
  return std::move(*created);
}

// Looks for the attached type and not at the message, so the wording of the error can change
// freely.
bool is_address_taken(const Error& error) { return error.detail<AddressTaken>() != nullptr; }

// Only the hash changes: live tokens and the session epoch stay as they are unless
// force_logout_account is called as well. The row count is not examined, so success means that the
// statement ran, not that the account exists.
Status update_password(const Pool& pool, std::int64_t account_id, std::string_view password_hash) {
  ORVANE_TRY(sql::execute(pool, kUpdatePassword, "updating account password", password_hash, account_id));
  log::info(kLogTarget, "db: updated account password", {{"account_id", account_id}});
  return {};
}

Result<bool> delete_account(const Pool& pool, std::int64_t account_id) {
  ORVANE_TRY_ASSIGN(int removed, sql::execute(pool, kDelete, "deleting account", account_id));
  // An unknown id removes nothing and gives false, not an error. SQLite leaves rows deleted by a
  // cascade out of its change count, so this speaks of the account row alone.
  bool deleted = removed > 0;
  log::info(kLogTarget, "db: deleted account and cascaded credentials",
            {{"account_id", account_id}, {"deleted", deleted}});
  return deleted;
}

// Touches the status and nothing else; ban_account_and_revoke_tokens is the call that also ends
// tokens. A stored text other than exactly "active" makes Account::is_active false.
Status set_account_status(const Pool& pool, std::int64_t account_id, std::string_view status) {
  ORVANE_TRY(sql::execute(pool, kSetStatus, "updating account status", status, account_id));
  log::info(kLogTarget, "db: set account status", {{"account_id", account_id}, {"status", status}});
  return {};
}

Status set_totp_secret(const Pool& pool, std::int64_t account_id, std::string_view secret_enc) {
  ORVANE_TRY(sql::execute(pool, kStageTotp, "staging TOTP secret", sql::Blob{secret_enc}, account_id));
  log::info(kLogTarget, "db: staged TOTP secret for enrolment", {{"account_id", account_id}});
  return {};
}

Status complete_totp_enrolment(const Pool& pool, std::int64_t account_id, std::int64_t step) {
  // The step of the confirming code is stored with the enrolment, so that code is already spent:
  // after confirming with step 100, record_totp_step refuses 100 and accepts 101.
  ORVANE_TRY(sql::execute(pool, kCompleteTotp, "completing TOTP enrolment", now_unix(pool), step, account_id));
  log::info(kLogTarget, "db: completed TOTP enrolment", {{"account_id", account_id}});
  return {};
}

// Staging again overwrites the earlier pending secret. The enrolment time and last step are left
// alone, because codes of the enrolled secret are still being checked against them.
Status stage_totp_reenrolment(const Pool& pool, std::int64_t account_id, std::string_view secret_enc) {
  ORVANE_TRY(sql::execute(pool, kStageReenrolment, "staging TOTP re-enrolment", sql::Blob{secret_enc}, account_id));
  log::info(kLogTarget, "db: staged TOTP secret for re-enrolment", {{"account_id", account_id}});
  return {};
}

Result<bool> complete_totp_reenrolment(const Pool& pool, std::int64_t account_id, std::string_view secret_enc,
                                       std::int64_t step) {
  // The secret is bound as a Blob here as it was when staged: SQLite never treats a BLOB and a
  // TEXT value as equal, so a text binding would match no row.
  ORVANE_TRY_ASSIGN(int changed, sql::execute(pool, kCompleteReenrolment, "completing TOTP re-enrolment", now_unix(pool),
                                              step, account_id, sql::Blob{secret_enc}));
  log::info(kLogTarget, "db: completed TOTP re-enrolment", {{"account_id", account_id}, {"replaced", changed == 1}});
  // False also covers a repeated confirmation: the first one set the pending column to NULL, which
  // equals nothing.
  return changed == 1;
}

Result<bool> record_totp_step(const Pool& pool, std::int64_t account_id, std::int64_t step) {
  // `step` is bound twice, as the new value and as the bound to compare with. Check and write are
  // one statement, so two requests with the same code cannot both get true.
  ORVANE_TRY_ASSIGN(int changed, sql::execute(pool, kRecordStep, "recording spent TOTP step", step, account_id, step));
  log::debug(kLogTarget, "db: recorded spent TOTP step", {{"account_id", account_id}, {"step", step}});
  return changed == 1;
}

Status reset_totp(const Pool& pool, std::int64_t account_id) {
  // In separate transactions, a failure between the two statements could clear the secret and
  // leave its recovery codes redeemable. The step phrases let an error tell which phase failed.
  ORVANE_TRY(sql::write(pool, "starting TOTP-reset transaction", [&](SQLite::Database& db) {
    auto tx = sql::step("starting TOTP-reset transaction", [&] { return sql::begin(db); });
    sql::execute_step(db, kClearTotp, "clearing TOTP secret", account_id);
    sql::execute_step(db, kDeleteCodes, "clearing recovery codes", account_id);
    sql::step("committing TOTP-reset transaction", [&] { tx.commit(); });
  }));
  log::info(kLogTarget, "db: reset second factor (cleared TOTP and recovery codes)", {{"account_id", account_id}});
  return {};
}

Status replace_recovery_codes(const Pool& pool, std::int64_t account_id, const std::vector<std::string>& code_hashes) {
  ORVANE_TRY(sql::write(pool, "starting recovery-code transaction", [&](SQLite::Database& db) {
    auto tx = sql::step("starting recovery-code transaction", [&] { return sql::begin(db); });
    // The old codes, used ones included, go first, so a hash the account already had can be
    // inserted again. An empty list leaves the account without codes.
    sql::execute_step(db, kDeleteCodes, "clearing recovery codes", account_id);
    // Read once, so that the codes of one set share a creation time.
    std::int64_t now = now_unix(pool);
    for (const auto& hash : code_hashes) sql::execute_step(db, kInsertCode, "inserting recovery code", account_id, hash, now);
    sql::step("committing recovery-code transaction", [&] { tx.commit(); });
  }));
  log::info(kLogTarget, "db: replaced recovery codes",
            {{"account_id", account_id}, {"count", static_cast<std::uint64_t>(code_hashes.size())}});
  return {};
}

Result<bool> redeem_recovery_code(const Pool& pool, std::int64_t account_id, std::string_view code_hash) {
  ORVANE_TRY_ASSIGN(int changed,
                    sql::execute(pool, kRedeemCode, "redeeming recovery code", now_unix(pool), account_id, code_hash));
  // False does not tell an unknown code from a used one or from one of another account.
  bool redeemed = changed == 1;
  log::info(kLogTarget, "db: recovery code use", {{"account_id", account_id}, {"redeemed", redeemed}});
  return redeemed;
}

Result<std::int64_t> count_unused_recovery_codes(const Pool& pool, std::int64_t account_id) {
  return sql::run(pool, "counting unused recovery codes", [&](SQLite::Database& db) {
    SQLite::Statement st(db, kCountUnused);
    sql::bind(st, account_id);
    // COUNT(*) yields one row even when nothing matches, with the value 0, so a missing row is
    // treated as an error and not as zero.
    if (!st.executeStep()) throw std::runtime_error("no row returned by COUNT(*)");
    return static_cast<std::int64_t>(st.getColumn(0).getInt64());
  });
}

Result<std::vector<AdminAccountRow>> list_admin_account_rows(const Pool& pool) {
  ORVANE_TRY_ASSIGN(auto rows, sql::run(pool, "listing admin account rows", [&](SQLite::Database& db) {
                      SQLite::Statement st(db, kAdminRows);
                      std::vector<AdminAccountRow> out;
                      // With no accounts the loop does not run and the empty list is a success.
                      while (st.executeStep()) {
                        AdminAccountRow row;
                        row.id = sql::get_int(st, "id");
                        row.email = sql::get_text(st, "email");
                        row.status = sql::get_text(st, "status");
                        row.is_admin = sql::get_bool(st, "is_admin");
                        row.totp_enrolled = sql::get_bool(st, "totp_enrolled");
                        row.created_at = sql::get_int(st, "created_at");
                        out.push_back(std::move(row));
                      }
                      return out;
                    }));
  log::debug(kLogTarget, "db: listed admin account rows", {{"count", static_cast<std::uint64_t>(rows.size())}});
  return rows;
}

Result<RevokedTokens> force_logout_account(const Pool& pool, std::int64_t account_id) {
  ORVANE_TRY_ASSIGN(RevokedTokens revoked,
                    sql::write(pool, "starting force-logout transaction", [&](SQLite::Database& db) {
                      auto tx = sql::step("starting force-logout transaction", [&] { return sql::begin(db); });
                      // Tokens and epoch change together, so a failure cannot leave the tokens
                      // revoked under the old epoch. The status is untouched, and an active
                      // account remains active.
                      RevokedTokens count = revoke_tokens(db, account_id);
                      sql::execute_step(db, kBumpEpoch, "bumping account session epoch", account_id);
                      sql::step("committing force-logout transaction", [&] { tx.commit(); });
                      return count;
                    }));
  // `revoked` adds both kinds: 3 access and 2 refresh tokens are logged as 5, so it is not a
  // number of grants.
  log::info(kLogTarget, "db: forced logout (revoked tokens, bumped session epoch)",
            {{"account_id", account_id},
             {"revoked", revoked.access + revoked.refresh},
             {"access_tokens", revoked.access},
             {"refresh_tokens", revoked.refresh}});
  return revoked;
}

Result<RevokedTokens> ban_account_and_revoke_tokens(const Pool& pool, std::int64_t account_id) {
  ORVANE_TRY_ASSIGN(RevokedTokens revoked, sql::write(pool, "starting revoke transaction", [&](SQLite::Database& db) {
                      auto tx = sql::step("starting revoke transaction", [&] { return sql::begin(db); });
                      // The ban and the revocation commit together, so no other connection sees a
                      // banned account whose tokens are still live. Making the account active
                      // again later does not revive them, since set_account_status writes only the
                      // status.
                      sql::execute_step(db, kSetStatus, "banning account", kStatusBanned, account_id);
                      RevokedTokens count = revoke_tokens(db, account_id);
                      sql::step("committing revoke transaction", [&] { tx.commit(); });
                      return count;
                    }));
  log::info(kLogTarget, "db: banned account and revoked tokens",
            {{"account_id", account_id},
             {"revoked", revoked.access + revoked.refresh},
             {"access_tokens", revoked.access},
             {"refresh_tokens", revoked.refresh}});
  return revoked;
}

}  // namespace orvane::web::db
