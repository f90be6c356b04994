/*
 * Checks the queries on accounts, recovery codes, tokens and settings against a database reached
 * through the fixture's pool(), along with the plain helpers for email, clock and status. Tests
 * mostly change state through the functions and read it back through them, turning to exec and
 * query_int to plant a state or to count rows directly. Counts over whole tables rely on each test
 * starting with those tables empty.
 */
#include "web/db/accounts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "base/log.h"
#include "web/db/common.h"
#include "web/db/instances.h"
#include "web/db/oauth.h"
#include "web/db/settings.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

using Accounts = testing::DbTest;

TEST(Email, NormalisationTrimsUnicodeSpaceAndLowerCasesFully) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Alice@Example.COM\t", "alice@example.com"},
      {"\u00a0bob@example.com\u3000", "bob@example.com"},
      {"a b@example.com", "a b@example.com"},
      {"\u00c9lodie@example.com", "\u00e9lodie@example.com"},
      {"\u03a3\u039f\u03a3@example.com", "\u03c3\u03bf\u03c2@example.com"},  // final sigma
      {"E\u0301@x", "e\u0301@x"},                                          // no normal form applied
      {" \t\u00a0 ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_email(in), out) << in;
}

TEST(Clock, UnixSecondsRoundDown) {
  using namespace std::chrono;
  system_clock::time_point epoch{};
  // Truncating toward zero would give -1 here; rounding down takes -1.5 s to -2.
  EXPECT_EQ(unix_seconds(epoch - milliseconds(1500)), -2);  // 1969-12-31T23:59:58.5Z
  EXPECT_EQ(unix_seconds(epoch + milliseconds(1999)), 1);
  EXPECT_EQ(unix_seconds(epoch), 0);
  // The clock is read twice, so the tolerance of one second covers a second that turns between the
  // reads.
  auto now = now_unix();
  EXPECT_NEAR(static_cast<double>(now),
              static_cast<double>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count()), 1.0);
}

// The comparison is exact: other case, a leading space or an empty status each leave the account
// inactive.
TEST(AccountStatus, OnlyExactlyActiveIsActive) {
  for (auto [status, active] : {std::pair{"active", true}, {"Active", false}, {" active", false}, {"banned", false},
                                {"", false}}) {
    Account a;
    a.status = status;
    EXPECT_EQ(a.is_active(), active) << status;
  }
}

TEST_F(Accounts, CreateReadsBackTheRowAndAddressesAreCaseInsensitive) {
  auto created = create_account(pool(), "  Alice@Example.com ", "$argon2id$hash", true);
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->email, "alice@example.com");
  EXPECT_EQ(created->status, "active");
  EXPECT_TRUE(created->is_admin);
  EXPECT_EQ(created->session_epoch, 0);
  // The or of the three optionals is false only when none of them holds a value.
  EXPECT_FALSE(created->totp_secret_enc || created->totp_enrolled_at || created->totp_last_step);
  EXPECT_NEAR(static_cast<double>(created->created_at), static_cast<double>(now_unix()), 2.0);

  // The result has two layers: the outer says whether the query ran, the inner whether a row
  // matched. An unknown id is therefore a success holding an empty optional, not an error.
  auto found = get_account_by_email(pool(), " ALICE@EXAMPLE.COM\u00a0");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, created->id);
  EXPECT_EQ(get_account_by_id(pool(), created->id).value()->email, "alice@example.com");
  EXPECT_FALSE(get_account_by_id(pool(), created->id + 100).value().has_value());

  // Each spelling normalises to the stored address, so the insert meets the UNIQUE constraint.
  // message() gives just the step's phrase, while to_string() also includes the database's text.
  for (auto again : {"alice@example.com", "ALICE@example.com", " alice@example.com"}) {
    auto dup = create_account(pool(), again, "h", false);
    ASSERT_FALSE(dup) << again;
    EXPECT_EQ(dup.error().message(), "creating account");
    EXPECT_NE(dup.error().to_string().find("UNIQUE"), std::string::npos);
  }
  EXPECT_EQ(query_int("SELECT count(*) FROM accounts"), 1);
}

TEST_F(Accounts, PlainUpdatesChangeTheirColumns) {
  auto id = make_account("a@x");
  ASSERT_TRUE(update_password(pool(), id, "$argon2id$new"));
  ASSERT_TRUE(set_account_status(pool(), id, "banned"));
  auto a = get_account_by_id(pool(), id).value().value();
  EXPECT_EQ(a.password_hash, "$argon2id$new");
  EXPECT_FALSE(a.is_active());
  // Updates of an id without a row succeed and change nothing.
  EXPECT_TRUE(update_password(pool(), id + 7, "x"));
  EXPECT_TRUE(set_account_status(pool(), id + 7, "active"));
}

TEST_F(Accounts, SecondFactorLifecycle) {
  auto id = make_account("a@x");
  // The explicit length counts the leading NUL, six letters and the 0xff byte. Without it the
  // string would end at the NUL and be empty, and the test would not show that sealed bytes
  // survive storage.
  ASSERT_TRUE(set_totp_secret(pool(), id, std::string("\x00sealed\xff", 8)));
  auto a = get_account_by_id(pool(), id).value().value();
  EXPECT_EQ(a.totp_secret_enc, std::string("\x00sealed\xff", 8));
  EXPECT_FALSE(a.totp_enrolled_at);

  // Enrolment also records its step, so record_totp_step would refuse 500 afterwards.
  ASSERT_TRUE(complete_totp_enrolment(pool(), id, 500));
  a = get_account_by_id(pool(), id).value().value();
  EXPECT_TRUE(a.totp_enrolled_at);
  EXPECT_EQ(a.totp_last_step, 500);

  // Staging again clears the enrolment.
  ASSERT_TRUE(set_totp_secret(pool(), id, "other"));
  a = get_account_by_id(pool(), id).value().value();
  EXPECT_FALSE(a.totp_enrolled_at || a.totp_last_step);

  // Codes are stored first, so that the count of 0 below shows the reset removing them.
  ASSERT_TRUE(replace_recovery_codes(pool(), id, {"h1", "h2"}));
  ASSERT_TRUE(reset_totp(pool(), id));
  a = get_account_by_id(pool(), id).value().value();
  EXPECT_FALSE(a.totp_secret_enc || a.totp_enrolled_at || a.totp_last_step);
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 0);
}

// Each case offers step 100. It is accepted over no step or 99, and refused over 100, a repeat, or
// 101, a later one; a refusal leaves the stored step as it was.
TEST_F(Accounts, TotpStepsOnlyMoveUpwards) {
  auto id = make_account("a@x");
  const struct {
    std::optional<std::int64_t> stored;
    bool recorded;
    std::int64_t after;
  } cases[] = {{std::nullopt, true, 100}, {99, true, 100}, {100, false, 100}, {101, false, 101}};
  for (const auto& c : cases) {
    // Plain SQL plants the step, because record_totp_step could not take it from the first case's
    // 100 back to 99. The update needs no WHERE, as there is one account.
    exec(c.stored ? "UPDATE accounts SET totp_last_step = " + std::to_string(*c.stored)
                  : std::string("UPDATE accounts SET totp_last_step = NULL"));
    EXPECT_EQ(record_totp_step(pool(), id, 100).value(), c.recorded);
    EXPECT_EQ(get_account_by_id(pool(), id).value()->totp_last_step, c.after);
  }
}

TEST_F(Accounts, RecoveryCodesAreSpentOnceAndReplacedAsAWhole) {
  auto id = make_account("a@x"), other = make_account("b@x");
  std::vector<std::string> first, second;
  for (int i = 0; i < 10; ++i) {
    first.push_back("first-" + std::to_string(i));
    second.push_back("second-" + std::to_string(i));
  }
  ASSERT_TRUE(replace_recovery_codes(pool(), id, first));
  ASSERT_TRUE(replace_recovery_codes(pool(), other, {"theirs"}));
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 10);

  EXPECT_TRUE(redeem_recovery_code(pool(), id, "first-3").value());
  // The time of first use is kept to show that a refused second redemption does not overwrite it.
  auto used_at = query_int("SELECT used_at FROM account_recovery_codes WHERE code_hash = 'first-3'");
  EXPECT_FALSE(redeem_recovery_code(pool(), id, "first-3").value());
  EXPECT_EQ(query_int("SELECT used_at FROM account_recovery_codes WHERE code_hash = 'first-3'"), used_at);
  // A code counts only for the account that holds it: "theirs" exists, but under the other
  // account.
  EXPECT_FALSE(redeem_recovery_code(pool(), id, "theirs").value());
  EXPECT_FALSE(redeem_recovery_code(pool(), id, "unknown").value());
  // Of ten codes one is spent; the three refused attempts cost nothing.
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 9);

  ASSERT_TRUE(replace_recovery_codes(pool(), id, second));
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 10);
  // The used "first-3" must go along with the nine unused ones, which the count of unused codes
  // alone would not show.
  EXPECT_EQ(query_int("SELECT count(*) FROM account_recovery_codes WHERE code_hash LIKE 'first-%'"), 0);

  // A repeated hash fails the whole replacement; the earlier set stays.
  auto repeated = replace_recovery_codes(pool(), id, {"new-1", "new-2", "new-1"});
  // The third hash repeats the first and fails after two inserts. Ten unused codes and no "new-"
  // row show that the deletion and both inserts were undone together.
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message(), "inserting recovery code");
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 10);
  EXPECT_EQ(query_int("SELECT count(*) FROM account_recovery_codes WHERE code_hash LIKE 'new-%'"), 0);

  // An empty set is valid and just clears the account's codes; the other account keeps its one.
  ASSERT_TRUE(replace_recovery_codes(pool(), id, {}));
  EXPECT_EQ(count_unused_recovery_codes(pool(), id).value(), 0);
  EXPECT_EQ(count_unused_recovery_codes(pool(), other).value(), 1);
}

TEST_F(Accounts, DeletingAnAccountTakesEverythingOfItWithIt) {
  auto id = make_account("a@x"), keep = make_account("b@x");
  auto client_id = client();
  // Each account gets one row in each of the five tables checked below. A count of 1 after the
  // deletion then proves both that the deleted account's row went and that the other's stayed.
  for (auto owner : {id, keep}) {
    auto tag = std::to_string(owner);
    ASSERT_TRUE(replace_recovery_codes(pool(), owner, {"code-" + tag}));
    ASSERT_TRUE(insert_authorization_code(pool(), "ac-" + tag, client_id, owner, "http://127.0.0.1/cb", std::nullopt,
                                          std::nullopt, now_unix() + 600));
    ASSERT_TRUE(insert_access_token(pool(), "at-" + tag, client_id, owner, std::nullopt, now_unix() + 3600));
    ASSERT_TRUE(insert_refresh_token(pool(), "rt-" + tag, client_id, owner, now_unix() + 3600, std::nullopt));
    ASSERT_TRUE(upsert_youtrack_instance(pool(), owner, "https://yt.example", "sealed", std::nullopt));
  }
  EXPECT_TRUE(delete_account(pool(), id).value());
  for (auto table : {"account_recovery_codes", "authorization_codes", "access_tokens", "refresh_tokens",
                     "youtrack_instances"})
    EXPECT_EQ(query_int(std::string("SELECT count(*) FROM ") + table), 1) << table;
  // The value tells whether a row was deleted, so a second deletion and an unknown id both succeed
  // with false.
  EXPECT_FALSE(delete_account(pool(), id).value());
  EXPECT_FALSE(delete_account(pool(), 9999).value());
}

TEST_F(Accounts, ForceLogoutAndBanRevokeOnlyLiveTokens) {
  auto id = make_account("a@x"), other = make_account("b@x");
  auto client_id = client();
  auto later = now_unix() + 3600;
  ASSERT_TRUE(insert_access_token(pool(), "at-1", client_id, id, std::nullopt, later));
  ASSERT_TRUE(insert_access_token(pool(), "at-2", client_id, id, std::nullopt, later));
  ASSERT_TRUE(insert_refresh_token(pool(), "rt-1", client_id, id, later, std::nullopt));
  ASSERT_TRUE(insert_access_token(pool(), "at-other", client_id, other, std::nullopt, later));

  // Only this account's tokens are counted, two access and one refresh; "at-other" stays valid.
  // The epoch goes from 0 to 1 while the status stays active.
  auto revoked = force_logout_account(pool(), id).value();
  EXPECT_EQ(revoked.access, 2u);
  EXPECT_EQ(revoked.refresh, 1u);
  EXPECT_EQ(get_account_by_id(pool(), id).value()->session_epoch, 1);
  EXPECT_TRUE(get_account_by_id(pool(), id).value()->is_active());
  EXPECT_FALSE(get_valid_access_token(pool(), "at-1", now_unix()).value());
  EXPECT_TRUE(get_valid_access_token(pool(), "at-other", now_unix()).value());

  // Already revoked tokens are not counted again; the epoch still moves.
  revoked = force_logout_account(pool(), id).value();
  EXPECT_EQ(revoked.access + revoked.refresh, 0u);
  EXPECT_EQ(get_account_by_id(pool(), id).value()->session_epoch, 2);

  // A fresh token gives the ban something live to revoke: the count is 1, not 2, since "rt-1" was
  // revoked before.
  ASSERT_TRUE(insert_refresh_token(pool(), "rt-2", client_id, id, later, std::nullopt));
  revoked = ban_account_and_revoke_tokens(pool(), id).value();
  EXPECT_EQ(revoked.access, 0u);
  EXPECT_EQ(revoked.refresh, 1u);
  auto banned = get_account_by_id(pool(), id).value().value();
  EXPECT_EQ(banned.status, "banned");
  // Unlike a forced logout, a ban leaves the epoch alone: it is still the 2 of the second logout.
  EXPECT_EQ(banned.session_epoch, 2);
  // An unknown id is no error; it reports zero tokens revoked.
  revoked = ban_account_and_revoke_tokens(pool(), 9999).value();
  EXPECT_EQ(revoked.access + revoked.refresh, 0u);

  // Lifting the ban leaves the revoked tokens revoked.
  ASSERT_TRUE(set_account_status(pool(), id, "active"));
  EXPECT_FALSE(get_valid_refresh_token(pool(), "rt-2", now_unix()).value());
}

TEST_F(Accounts, AdminListingIsNewestFirstThenByDescendingId) {
  // SQL sets created_at, which create_account takes from the clock. Ids rise in the order of the
  // rows, so at the shared time 200 "same2@x" has the higher id and comes first, though it was
  // inserted last.
  exec("INSERT INTO accounts (email, password_hash, created_at) VALUES ('old@x', 'h', 100), ('same1@x', 'h', 200), "
       "('same2@x', 'h', 200)");
  exec("UPDATE accounts SET totp_enrolled_at = 5, is_admin = 1 WHERE email = 'same1@x'");
  auto rows = list_admin_account_rows(pool()).value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].email, "same2@x");
  EXPECT_EQ(rows[1].email, "same1@x");
  EXPECT_EQ(rows[2].email, "old@x");
  EXPECT_TRUE(rows[1].totp_enrolled && rows[1].is_admin);
  EXPECT_FALSE(rows[0].totp_enrolled || rows[0].is_admin);
  // The insert gave no status, so "active" is the column's default.
  EXPECT_EQ(rows[2].status, "active");
  EXPECT_EQ(rows[2].created_at, 100);
}

TEST_F(Accounts, SettingsUpsertAndListInByteOrder) {
  ASSERT_TRUE(set_setting(pool(), "a", "1"));
  ASSERT_TRUE(set_setting(pool(), "B", "2"));
  ASSERT_TRUE(set_setting(pool(), "a", "3"));
  // 'B' is 0x42 and 'a' 0x61, so "B" comes first, where an order that ignores case would put "a"
  // first. The second write of "a" replaced its value, leaving two settings rather than three.
  EXPECT_EQ(list_settings(pool()).value(), (std::vector<Setting>{{"B", "2"}, {"a", "3"}}));
}

// Every sensitive value passed in contains the word SECRET, so one search per line finds a leak of
// any of them.
TEST_F(Accounts, EventsNameTheOperationAndNeverCarrySecrets) {
  auto sink = std::make_shared<log::MemorySink>();
  // Debug is enabled so that the lines below info are searched too.
  log::ScopedLogger logger(*log::Filter::parse("orvane_web=debug,orvane_mcp=debug"), log::Format::Plain, sink);
  auto account = create_account(pool(), "a@x", "$argon2id$SECRET-HASH", false).value();
  ASSERT_TRUE(set_totp_secret(pool(), account.id, "SECRET-SEALED"));
  ASSERT_TRUE(replace_recovery_codes(pool(), account.id, {"SECRET-CODE"}));
  ASSERT_TRUE(redeem_recovery_code(pool(), account.id, "SECRET-CODE"));
  ASSERT_TRUE(insert_access_token(pool(), "SECRET-TOKEN", client(), account.id, std::nullopt, now_unix() + 60));
  ASSERT_TRUE(get_valid_access_token(pool(), "SECRET-TOKEN", now_unix()));
  ASSERT_TRUE(upsert_youtrack_instance(pool(), account.id, "https://yt", "SECRET-YT", std::nullopt));
  auto lines = sink->lines();
  // With no lines captured the loop below would pass without checking anything, so a minimum is
  // required first.
  ASSERT_GE(lines.size(), 8u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_NE(line.find("db: "), std::string::npos) << line;
  }
  EXPECT_NE(lines.front().find("db: created account"), std::string::npos);
}

TEST_F(Accounts, FailuresCarryTheStepPhraseOverTheDatabaseError) {
  // Without the table each statement on it fails, which gives a real database error without a
  // faulty connection. No account is needed for id 1.
  exec("DROP TABLE account_recovery_codes");
  auto count = count_unused_recovery_codes(pool(), 1);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().message(), "counting unused recovery codes");
  // root_message() reaches the database's own error beneath the phrase that message() returns.
  EXPECT_NE(count.error().root_message().find("no such table"), std::string::npos);
  EXPECT_EQ(reset_totp(pool(), 1).error().message(), "clearing recovery codes");
  // Replacing clears the old codes before inserting, so the failure names the clearing, not
  // "inserting recovery code".
  EXPECT_EQ(replace_recovery_codes(pool(), 1, {"x"}).error().message(), "clearing recovery codes");
}

}  // namespace
}  // namespace orvane::web::db
