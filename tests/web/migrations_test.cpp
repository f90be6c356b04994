/*
 * Opens SQLite databases through the service's own entry points and checks what is on disk
 * afterwards: the migration history, the schema, the file's mode and any leftovers. Tests of an
 * upgrade first build an older schema by giving open_with a shorter list of migrations, write rows
 * over a raw connection, and then let open_pool bring the file up to date. Tests of a refusal
 * compare the whole message, as it is what an operator reads. Each on-disk case works in a
 * temporary directory, and the helpers read the file back over read-only connections of their own,
 * apart from the pool under test.
 */
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "web/db/accounts.h"
#include "web/db/common.h"
#include "web/db/fresh.h"
#include "web/db/history_guard.h"
#include "web/db/instances.h"
#include "web/db/migrations.h"
#include "web/db/oauth.h"
#include "web/db/open.h"
#include "web/digest.h"
#include "web/temp_db.h"

namespace orvane::web::db {
namespace {

namespace fs = std::filesystem;

// One recorded migration as it stands in the file. The checksum holds the raw bytes of the blob,
// not hex digits.
struct HistoryRow {
  std::int64_t version;
  std::string description;
  bool success;
  std::string checksum;
  std::int64_t execution_time;
  std::string installed_on;
};

// Reads the recorded migrations, lowest version first. The connection is opened without the create
// flag, so a missing file throws instead of being made by the check itself.
std::vector<HistoryRow> history(const fs::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement st(db, "SELECT * FROM _orvane_migrations ORDER BY version");
  std::vector<HistoryRow> rows;
  while (st.executeStep()) {
    // The blob's memory belongs to the statement and is good only until the next step, so it is
    // copied. The length is given because a digest may contain zero bytes.
    auto blob = st.getColumn("checksum");
    rows.push_back({st.getColumn("version").getInt64(), st.getColumn("description").getString(),
                    st.getColumn("success").getInt() != 0,
                    std::string(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes())),
                    st.getColumn("execution_time").getInt64(), st.getColumn("installed_on").getString()});
  }
  return rows;
}

// Lists tables and indexes by their rowid in the schema table, so callers can compare the order as
// well as the names. The pattern leaves out SQLite's internal objects, such as the automatic
// indexes behind primary keys.
std::vector<std::string> tables(const fs::path& file) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement st(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%' "
                           "ORDER BY rowid");
  std::vector<std::string> names;
  while (st.executeStep()) names.push_back(st.getColumn(0).getString());
  return names;
}

TEST(Migrations, AFreshDatabaseGetsEveryMigrationOnceInVersionOrder) {
  testing::TempDir dir;
  fs::path file = dir.path() / "orvane-mcp.db";
  std::string url = "sqlite://" + file.string();
  // The pool is a temporary that is gone at the end of this statement, before the file is read
  // below.
  ASSERT_TRUE(open_pool(url).has_value());

  auto rows = history(file);
  // Stops the test here on a wrong count, as the checks below index the rows.
  ASSERT_EQ(rows.size(), 6u);
  auto generic = generic_migrations();
  auto product = instance_migrations();
  auto staged = staged_totp_migrations();
  auto oauth = oauth_migrations();
  EXPECT_EQ(rows[0].version, 1);
  EXPECT_EQ(rows[0].description, "initial");
  // The checksum covers the script's text. Editing a script that has already been applied
  // somewhere therefore makes that database's history mismatch, and it is refused at the next
  // start.
  EXPECT_EQ(rows[0].checksum, digest::sha384(generic[0].sql));
  EXPECT_EQ(rows[1].version, 1000);
  EXPECT_EQ(rows[1].description, "youtrack instance");
  EXPECT_EQ(rows[1].checksum, digest::sha384(product[0].sql));
  EXPECT_EQ(rows[2].version, 1001);
  EXPECT_EQ(rows[2].description, "staged totp secret");
  EXPECT_EQ(rows[2].checksum, digest::sha384(staged[0].sql));
  EXPECT_EQ(rows[3].version, 1002);
  EXPECT_EQ(rows[3].description, "client code issued");
  EXPECT_EQ(rows[3].checksum, digest::sha384(oauth[0].sql));
  EXPECT_EQ(rows[4].version, 1003);
  EXPECT_EQ(rows[4].description, "refresh token rotated at");
  EXPECT_EQ(rows[4].checksum, digest::sha384(oauth[1].sql));
  EXPECT_EQ(rows[5].version, 1004);
  EXPECT_EQ(rows[5].description, "refresh token chain");
  EXPECT_EQ(rows[5].checksum, digest::sha384(oauth[2].sql));
  for (const auto& row : rows) {
    EXPECT_TRUE(row.success);
    // SHA-384 gives 384 bits, which is 48 bytes.
    EXPECT_EQ(row.checksum.size(), 48u);
    EXPECT_GE(row.execution_time, 0);
  }
  // The order counts: objects added by later migrations stand at the end, also when they are
  // indexes on tables made earlier.
  const std::vector<std::string> expected = {
      "_orvane_migrations",  "accounts",
      "account_recovery_codes", "oauth_clients",
      "authorization_codes", "access_tokens",
      "refresh_tokens", "settings",
      "idx_authorization_codes_expires_at", "idx_access_tokens_expires_at",
      "idx_access_tokens_account_id", "idx_refresh_tokens_expires_at",
      "idx_refresh_tokens_account_id", "youtrack_instances",
      "idx_oauth_clients_unused", "idx_refresh_tokens_rotated_from",
      "idx_refresh_tokens_live_chain",
  };
  EXPECT_EQ(tables(file), expected);

  // A second start finds all recorded and changes nothing.
  ASSERT_TRUE(open_pool(url).has_value());
  auto again = history(file);
  ASSERT_EQ(again.size(), 6u);
  // These two columns would change if a migration were run and recorded again.
  EXPECT_EQ(again[0].installed_on, rows[0].installed_on);
  EXPECT_EQ(again[1].execution_time, rows[1].execution_time);
}

TEST(Migrations, ADatabaseOfTheEarlierSchemaGainsTheStagedSecretColumn) {
  testing::TempDir dir;
  fs::path file = dir.path() / "orvane-mcp.db";
  std::string url = "sqlite://" + file.string();
  // What a build without the staged secret wrote: an enrolled account.
  ASSERT_TRUE(open_with(url, instance_migrations()).has_value());
  {
    // The block closes this connection before the pool opens the file.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    // This is the first account, so it gets id 1, which the refresh tokens below refer to. The
    // expiry of those tokens lies decades ahead and plays no part in the outcome.
    db.exec("INSERT INTO accounts (email, password_hash, totp_secret_enc, totp_enrolled_at, totp_last_step, created_at)"
            " VALUES ('me@example.com', 'h', x'0102', 5, 7, 1)");
    db.exec("INSERT INTO oauth_clients (client_id, redirect_uris, created_at) VALUES ('earlier', '[]', 1)");
    // A refresh token rotated then, and its live successor.
    db.exec("INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at, rotated_from, revoked) VALUES "
            "('spent', 'earlier', 1, 4000000000, NULL, 1), ('live', 'earlier', 1, 4000000000, 'spent', 0)");
  }
  auto pool = open_pool(url);
  ASSERT_TRUE(pool.has_value()) << pool.error().to_string();
  auto rows = history(file);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2].version, 1001);
  EXPECT_EQ(rows[3].version, 1002);
  EXPECT_EQ(rows[4].version, 1003);
  EXPECT_EQ(rows[5].version, 1004);
  // When it was rotated is unknown, so it has no grace: presented again, it ends the grant.
  auto again = rotate_refresh_token(*pool, "spent", "earlier", now_unix(*pool), 60, 300, TokenPair{"a", "r", 1, 1});
  ASSERT_TRUE(again.has_value()) << again.error().to_string();
  EXPECT_EQ(again->outcome, Rotation::Outcome::reused);
  // Its codes may have been swept already: a client from before counts as issued one.
  EXPECT_TRUE(get_oauth_client(*pool, "earlier").value()->code_issued);
  auto account = get_account_by_email(*pool, "me@example.com");
  ASSERT_TRUE(account && *account);
  // The enrolled secret must come through the new column's addition byte for byte, and the pending
  // secret, which the old row never had, must read as absent.
  EXPECT_EQ((*account)->totp_secret_enc, std::string("\x01\x02"));
  EXPECT_EQ((*account)->totp_enrolled_at, 5);
  EXPECT_EQ((*account)->totp_pending_secret_enc, std::nullopt);
}

TEST(Migrations, RefreshTokensStoredBeforeChainsJoinTheSignInTheyDescendFrom) {
  testing::TempDir dir;
  fs::path file = dir.path() / "orvane-mcp.db";
  std::string url = "sqlite://" + file.string();
  // What the build before chains wrote.
  std::vector<Migration> before = instance_migrations();
  for (auto& m : staged_totp_migrations()) before.push_back(std::move(m));
  auto oauth = oauth_migrations();
  before.push_back(oauth[0]);
  before.push_back(oauth[1]);
  ASSERT_TRUE(open_with(url, before).has_value());
  // Taken once and used for the stored rotation times, the rotation and the lookups, so the test
  // does not depend on how long it runs.
  const auto now = now_unix();
  {
    // Six tokens in two families: used and copy both come from first, and held comes from used;
    // kept comes from orphan, whose own parent, swept, has no row.
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO accounts (email, password_hash, created_at) VALUES ('me@example.com', 'h', 1)");
    db.exec("INSERT INTO oauth_clients (client_id, redirect_uris, created_at) VALUES ('earlier', '[]', 1)");
    // One sign-in: its first token, rotated with a copy beside its successor,
    // which was rotated in turn; and another whose first tokens were swept.
    db.exec(fmt::format(
        "INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at, rotated_from, revoked, rotated_at) "
        "VALUES ('first', 'earlier', 1, 4000000000, NULL, 1, {0}), ('used', 'earlier', 1, 4000000000, 'first', 1, {0}), "
        "('copy', 'earlier', 1, 4000000000, 'first', 0, NULL), ('held', 'earlier', 1, 4000000000, 'used', 0, NULL), "
        "('orphan', 'earlier', 1, 4000000000, 'swept', 1, {0}), ('kept', 'earlier', 1, 4000000000, 'orphan', 0, NULL)",
        now - 3600));
  }
  auto pool = open_pool(url);
  ASSERT_TRUE(pool.has_value()) << pool.error().to_string();
  {
    SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
    SQLite::Statement st(db, "SELECT token_hash, chain FROM refresh_tokens ORDER BY rowid");
    std::vector<std::pair<std::string, std::string>> chains;
    while (st.executeStep()) chains.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
    // A chain is named after the oldest ancestor that still has a row. For held the path is held,
    // used, first, so its chain is first. For kept it ends at orphan, because the row named swept
    // is gone.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"first", "first"}, {"used", "first"}, {"copy", "first"},
        {"held", "first"}, {"orphan", "orphan"}, {"kept", "orphan"},
    };
    EXPECT_EQ(chains, expected);
  }
  // The token the client held rotates, and ends the copy its sign-in left behind, not the other sign-in's.
  auto rotated = rotate_refresh_token(*pool, "held", "earlier", now, 60, 300, TokenPair{"a", "r", now + 1, now + 1});
  ASSERT_TRUE(rotated.has_value()) << rotated.error().to_string();
  EXPECT_EQ(rotated->outcome, Rotation::Outcome::rotated);
  // In the chain first, the rows first and used were revoked before, so copy is the one other live
  // token to end. The token kept is on the chain orphan and must stay valid.
  EXPECT_EQ(rotated->ended, 1);
  EXPECT_TRUE(get_valid_refresh_token(*pool, "kept", now).value());
  EXPECT_FALSE(get_valid_refresh_token(*pool, "copy", now).value());
  // The successor takes over the chain of the token it replaces, so the name does not change with
  // rotations.
  EXPECT_EQ(get_valid_refresh_token(*pool, "r", now).value()->chain, "first");
}

TEST(Migrations, AFailingScriptLeavesNothingOfItself) {
  testing::TempDir dir;
  fs::path file = dir.path() / "x.db";
  // The first statement is valid and the second is a syntax error, so the table half would exist
  // if the script were not undone as a whole. The lambda builds a fresh list for each of the two
  // openings.
  auto broken = [] {
    std::vector<Migration> extra;
    extra.push_back(Migration::make(1001, "broken", "CREATE TABLE half (x INTEGER); CREATE TABLE (;"));
    return extra;
  };
  // A new database is made whole or not at all: nothing at the path, nothing beside it.
  auto fresh = open_with("sqlite://" + file.string(), broken());
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().message(), "running SQLite migrations");
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // With an existing file it is different: version 1 is applied first in a start of its own and
  // must survive the failure that follows.
  ASSERT_TRUE(open_with("sqlite://" + file.string(), {}));
  auto pool = open_with("sqlite://" + file.string(), broken());
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(), "running SQLite migrations");
  EXPECT_TRUE(pool.error().causes().at(0).starts_with("while executing migration 1001: ")) << pool.error().to_string();
  // A script that fails to run is not a history mismatch, so the caller must not be given the
  // advice to move the file aside.
  EXPECT_EQ(incompatible_history(pool.error()), std::nullopt);
  auto rows = history(file);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].version, 1);
  auto names = tables(file);
  // The first statement's table must have gone with the failed script.
  EXPECT_EQ(std::count(names.begin(), names.end(), "half"), 0);
}

TEST(Migrations, ParentDirectoryForUrl) {
  // Two slashes lead to a relative path and three to an absolute one, and the path is
  // percent-decoded: a%20b becomes a b. No directory comes back for a bare file name, for any of
  // the in-memory forms, mode=memory included, or for a URL with an unknown parameter.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"sqlite://orvane-mcp.db", std::nullopt},
      {"sqlite:///srv/state/new/orvane-mcp.db", "/srv/state/new"},
      {"sqlite://data/x.db?mode=rwc", "data"},
      {"sqlite://a%20b/x.db", "a b"},
      {"sqlite::memory:", std::nullopt},
      {"sqlite://:memory:", std::nullopt},
      {"sqlite:file::memory:", std::nullopt},
      {"sqlite://file::memory:", std::nullopt},
      {"sqlite://data/x.db?cache=shared&mode=memory", std::nullopt},
      {"sqlite://data/x.db?bogus=1", std::nullopt},
  };
  for (const auto& [url, dir] : cases) {
    auto found = parent_dir_for_url(url);
    // The path is turned into a string on both branches so that the two optionals have the same
    // type and an absent one compares as such.
    EXPECT_EQ(found ? std::optional<std::string>(found->string()) : std::nullopt, dir) << url;
  }
}

TEST(Migrations, OpeningCreatesMissingDirectoriesAndReportsEachFailure) {
  testing::TempDir dir;
  // Two levels of directory are missing, and opening must make both.
  fs::path nested = dir.path() / "state" / "new" / "orvane-mcp.db";
  ASSERT_TRUE(open_pool("sqlite://" + nested.string()).has_value());
  EXPECT_TRUE(fs::exists(nested));

  // A regular file where the next URL needs a directory, so making the parent directory fails. The
  // temporary stream is closed at the end of the statement.
  std::ofstream(dir.path() / "plain-file") << "x";
  struct Case {
    std::string url, message;
  };
  // The cases fail at successive steps: reading the URL, making the directory, opening the file.
  const Case cases[] = {
      {"sqlite://" + (dir.path() / "q" / "x.db").string() + "?journal=wal",
       "invalid SQLite URL: sqlite://" + (dir.path() / "q" / "x.db").string() + "?journal=wal"},
      {"sqlite://" + (dir.path() / "plain-file" / "x.db").string(),
       "creating parent directory for SQLite database: " + (dir.path() / "plain-file").string()},
      {"sqlite://" + (dir.path() / "missing.db").string() + "?mode=ro", "opening SQLite pool"},
  };
  for (const auto& c : cases) {
    auto pool = open_pool(c.url);
    ASSERT_FALSE(pool) << c.url;
    EXPECT_EQ(pool.error().message(), c.message);
    EXPECT_FALSE(pool.error().causes().empty());
  }
  // The rejected URL must not have had its directory made, which shows that it is checked before
  // anything is created.
  EXPECT_FALSE(fs::exists(dir.path() / "q"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
}

TEST(Migrations, ANewDatabaseFileIsTheOwnersAloneAnExistingOneKeepsItsMode) {
  testing::TempDir dir;
  // Masks off the file type bits and keeps the nine permission bits.
  auto mode_of = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
  };
  const fs::path fresh = dir.path() / "fresh.db";
  auto pool = open_pool("sqlite://" + fresh.string());
  ASSERT_TRUE(pool) << pool.error().to_string();
  EXPECT_EQ(mode_of(fresh), 0600u);
  {
    // SQLite gives the rollback journal of a write in progress the file's mode.
    SQLite::Database db(fresh.string(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes the write lock, and the insert makes SQLite start the journal. The
    // transaction stays open so that the journal can be examined while it exists.
    db.exec("BEGIN IMMEDIATE; INSERT INTO settings (key, value) VALUES ('k', 'v');");
    const fs::path journal = fresh.string() + "-journal";
    ASSERT_TRUE(fs::exists(journal));
    EXPECT_EQ(mode_of(journal), 0600u);
    db.exec("ROLLBACK");
  }

  const fs::path existing = dir.path() / "existing.db";
  // The table matters: without it the file could stay at zero bytes, and an empty file is refused.
  SQLite::Database(existing.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
  // Sets the mode outright, so the check does not depend on the umask the tests run with.
  ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
  ASSERT_TRUE(open_pool("sqlite://" + existing.string()));
  EXPECT_EQ(mode_of(existing), 0644u);
}

// An empty file is what a failed copy leaves: taken for a new database, it
// would answer every account as unknown. Only a start that finds no file
// makes one; an empty one is refused, read-only too, and left as it is.
TEST(Migrations, AnExistingEmptyFileIsRefusedAndLeftAsItIs) {
  testing::TempDir dir;
  const fs::path empty = dir.path() / "empty.db";
  std::ofstream(empty).close();
  const std::string sentence = fmt::format(
      "the SQLite database {} is an empty file (0 bytes), as a failed copy or backup leaves, so it holds no accounts; "
      "put a good copy in its place (restore the last backup), or delete the empty file to start a new database",
      empty.string());
  // Both ways of opening must give the same sentence, so the check for an empty file comes ahead
  // of the one for mode=ro.
  for (const std::string query : {"", "?mode=ro"}) {
    auto pool = open_pool("sqlite://" + empty.string() + query);
    ASSERT_FALSE(pool) << query;
    // Comparing to_string shows that the sentence stands alone, with no cause after it.
    EXPECT_EQ(pool.error().to_string(), sentence) << query;
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_FALSE(fs::exists(empty.string() + "-journal"));
  }
}

// SQLite opens a file it may not write read-only without a word; the service
// must refuse to start on it, naming the file and SQLite's reason, and the
// check leaves nothing behind. File modes do not stop root, so those cases run
// only without privileges; a read-only open stops everybody.
TEST(Migrations, ADatabaseThatCannotBeWrittenIsRefused) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "orvane-mcp.db";
  const std::string url = "sqlite://" + file.string();
  // Makes a complete database first, so the refusals below concern writing and not a missing or
  // empty file.
  ASSERT_TRUE(open_pool(url).has_value());
  const std::string cannot_write = fmt::format(
      "the SQLite database {} cannot be written, but the service must write it: make the file, and the directory "
      "that holds it (for its journal), writable by the user the service runs as",
      file.string());
  struct Case {
    const char* name;
    std::string url;
    fs::path locked;  // made read-only for the case, empty for none
    std::string message, cause;
    bool unprivileged_only;
  } cases[] = {
      {"read-only open", url + "?mode=ro", {},
       fmt::format("the SQLite database {} is opened read-only (mode=ro in the database URL), but the service must "
                   "write it: remove mode=ro from the URL",
                   file.string()),
       "attempt to write a readonly database", false},
      {"read-only file", url, file, cannot_write, "attempt to write a readonly database", true},
      {"read-only directory", url, dir.path(), cannot_write, "attempt to write a readonly database", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.unprivileged_only && ::geteuid() == 0) continue;
    // The mode is kept so that it can be put back exactly; none is just a filler for the case that
    // locks nothing.
    const auto mode = c.locked.empty() ? fs::perms::none : fs::status(c.locked).permissions();
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Takes away the write bits of owner, group and others and leaves the rest. The locked
    // directory can still be searched, so the file in it is found and the failure comes from
    // writing.
    if (!c.locked.empty()) fs::permissions(c.locked, write, fs::perm_options::remove);
    auto pool = open_pool(c.url);
    // Put back before the assertions, because a failed ASSERT returns at once and would leave the
    // directory locked when the temporary directory is cleaned up.
    if (!c.locked.empty()) fs::permissions(c.locked, mode);
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().message(), c.message);
    EXPECT_EQ(pool.error().causes(), std::vector<std::string>{c.cause});
  }
  // After the refusals the same file must open normally, which shows that the modes are restored
  // and the database was not harmed.
  auto pool = open_pool(url);
  ASSERT_TRUE(pool) << pool.error().to_string();
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  // Neither the failed nor the successful write checks may leave their table in the schema.
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = '_orvane_write_check'").getInt(), 0);
  EXPECT_FALSE(fs::exists(file.string() + "-journal"));
}

// Without a file, the one to be made is named with the reason it cannot be
// and what to do; nothing is left behind. Only without privileges, as above.
TEST(Migrations, ADatabaseThatCannotBeCreatedIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  testing::TempDir dir;
  const fs::path file = dir.path() / "orvane-mcp.db";
  // Remembered so that the directory can be unlocked again right after the attempt, ahead of any
  // assertion that could end the test.
  const auto mode = fs::status(dir.path()).permissions();
  fs::permissions(dir.path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  auto pool = open_pool("sqlite://" + file.string());
  fs::permissions(dir.path(), mode);
  ASSERT_FALSE(pool);
  EXPECT_EQ(pool.error().message(),
            fmt::format("the SQLite database {} does not exist and cannot be created, but the service must create "
                        "it: make the directory that holds it, {}, writable by the user the service runs as",
                        file.string(), dir.path().string()));
  // The cause is the system's own text for the refused creation.
  EXPECT_EQ(pool.error().causes(), std::vector<std::string>{"Permission denied"});
  EXPECT_FALSE(fs::exists(file));
}

// A start cut short while it made a new database leaves, beside the path,
// only the file it was making (empty, half-made, with its journal or not)
// and never a file at the path: the next start removes those and makes the
// database. One still held by a start under way is left alone.
TEST(Migrations, WhatAStartCutShortLeftIsRemovedAndTheDatabaseMade) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name beside the database, content
  };
  // A marker and not file content: a case that holds this string gets a real SQLite database with
  // one table, made below.
  const std::string half_made = "half";
  // Counts the migrations of an ordinary first start, so the number needs no change when one is
  // added. The lambda uses EXPECT because ASSERT returns without a value, which a function with a
  // result can't do.
  const std::size_t migrations = [] {
    testing::TempDir dir;
    EXPECT_TRUE(open_pool("sqlite://" + (dir.path() / "whole.db").string()));
    return history(dir.path() / "whole.db").size();
  }();
  // A file being made is named after the database, then .new- and six letters or digits, and its
  // journal adds -journal to that.
  const Case cases[] = {
      {"an empty file", {{"state.db.new-a1b2c3", ""}}},
      {"an empty file and a journal", {{"state.db.new-a1b2c3", ""}, {"state.db.new-a1b2c3-journal", std::string(512, '\0')}}},
      {"a half-made database", {{"state.db.new-Zz09yY", half_made}}},
      {"a journal alone", {{"state.db.new-a1b2c3-journal", std::string(512, '\0')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path file = dir.path() / "state.db";
    // Sets the directory up as the interrupted start would have left it, with nothing at the
    // database path.
    for (const auto& [name, content] : c.files) {
      if (content == half_made) {
        SQLite::Database((dir.path() / name).string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
            .exec("CREATE TABLE accounts (id INTEGER)");
      } else {
        std::ofstream(dir.path() / name, std::ios::binary) << content;
      }
    }
    // Names of other files are no leftovers.
    std::ofstream(dir.path() / "state.db.new-toolong") << "keep";
    // This name has the right ending but belongs to another database. The one above has seven
    // characters after .new- instead of six, so it must stay too.
    std::ofstream(dir.path() / "other.db.new-a1b2c3") << "keep";
    auto pool = open_pool("sqlite://" + file.string());
    ASSERT_TRUE(pool) << pool.error().to_string();
    // The full count shows that the database was made anew and not taken over from the half-made
    // file, which had a single table and no history.
    EXPECT_EQ(history(file).size(), migrations);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"other.db.new-a1b2c3", "state.db", "state.db.new-toolong"}));
  }

  testing::TempDir dir;
  const fs::path file = dir.path() / "state.db", held = dir.path() / "state.db.new-u7v8w9";
  // The file is empty like the first case's leftover, so the lock taken below is the one thing
  // that sets it apart.
  std::ofstream(held).close();
  const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A lock from flock belongs to the open file description. Another open of the same file
  // conflicts with it even within this process, so the test can stand in for a second start.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  ASSERT_TRUE(open_pool("sqlite://" + file.string()));
  EXPECT_TRUE(fs::exists(held));
  ::close(fd);
}

// Two first starts on one fresh path at once, one held with its database
// migrated and not yet in place: that file is locked, so the other start's
// clean-up leaves it alone; the other puts its own in place, and the held
// one, finding the path taken, leaves that as it is and removes its own.
TEST(Migrations, TwoFirstStartsOnOnePathLeaveEachOthersDatabaseAlone) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "state.db";
  const auto options = parse_url("sqlite://" + file.string());
  ASSERT_TRUE(options) << options.error().to_string();
  const std::vector<Migration> migrations = generic_migrations();
  // Guards held and resume, which the two threads use to hand control to each other.
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<fs::path> held;  // the held start's file, once it is migrated
  bool resume = false;
  // Written by the thread and read after the join, so it needs no lock.
  std::optional<Result<bool>> first;
  std::thread held_start([&] {
    // The last argument is called with the path of the file being made, after it is migrated and
    // before it is moved into place. Blocking inside it holds this start at exactly that point.
    first = create_database(*options, migrations, {}, [&](const fs::path& building) {
      std::unique_lock lock(mutex);
      held = building;
      changed.notify_all();
      // Waiting releases the mutex, which lets the main thread see held and later set resume.
      changed.wait(lock, [&] { return resume; });
    });
  });
  {
    std::unique_lock lock(mutex);
    // The predicate covers a notification sent before this wait began, as well as a wake-up
    // without cause.
    changed.wait(lock, [&] { return held.has_value(); });
  }
  // The other start, whole, as a start's opening runs it.
  remove_leftovers(file);
  EXPECT_TRUE(fs::exists(*held)) << "the other start's clean-up removed the database being made";
  const auto second = create_database(*options, migrations, {});
  {
    // The flag is set under the mutex, so the change can't fall between the other thread's check
    // of it and its going to sleep.
    std::lock_guard lock(mutex);
    resume = true;
  }
  changed.notify_all();
  // Joined ahead of the ASSERT lines below: one of them returning early with the thread still
  // joinable would end the whole program.
  held_start.join();
  ASSERT_TRUE(second) << second.error().to_string();
  // True means that this call put its database at the path; false, as for the held start below,
  // that the path was already taken, which is not an error.
  EXPECT_TRUE(*second);
  ASSERT_TRUE(*first) << first->error().to_string();
  EXPECT_FALSE(**first) << "the held start put its database over the other's";
  EXPECT_EQ(history(file).size(), migrations.size());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  // Neither start's working file nor a journal may remain.
  EXPECT_EQ(left, std::vector<std::string>{"state.db"});
}

// SQLite says only "unable to open database file"; the refusal names the
// file and the reason. File modes do not stop root, so the unreadable copy
// is tried only without privileges (the service test runs it as another user).
TEST(Migrations, ADirectoryOrAnUnreadableFileAtThePathIsNamed) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "folder.db", unreadable = dir.path() / "unreadable.db";
  fs::create_directory(folder);
  // Makes a valid database before its permissions are removed, so that the content can't be the
  // reason for the refusal.
  ASSERT_TRUE(open_pool("sqlite://" + unreadable.string()));
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
  struct Case {
    fs::path path;
    std::string message;
    bool unprivileged_only;
  } cases[] = {
      {folder,
       fmt::format("the SQLite database {} is a directory, not a file: move the directory aside, or give the "
                   "database URL the path of the database file",
                   folder.string()),
       false},
      {unreadable,
       fmt::format("the SQLite database {} cannot be opened: permission denied to the user the service runs as, who "
                   "must read and write it (a copy restored as root keeps root's owner and mode): make the file, and "
                   "the directory that holds it, belong to that user",
                   unreadable.string()),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.unprivileged_only && ::geteuid() == 0) continue;
    auto pool = open_pool("sqlite://" + c.path.string());
    ASSERT_FALSE(pool);
    EXPECT_EQ(pool.error().message(), c.message);
    // SQLite gives the same cause for both cases, so the message has to tell them apart.
    EXPECT_EQ(pool.error().causes(), std::vector<std::string>{"unable to open database file"});
  }
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST(Migrations, InMemoryDatabasesOpen) {
  // Three spellings of a database without a file: SQLite's own name with and without the slashes,
  // and a named one selected by mode=memory.
  for (auto url : {"sqlite::memory:", "sqlite://:memory:", "sqlite://mem-test?mode=memory"}) {
    auto pool = open_pool(url);
    ASSERT_TRUE(pool) << url << ": " << pool.error().to_string();
  }
}

// Starts each test with a fully migrated database on disk. The tests then alter its recorded
// history through exec and open it again to see the guard refuse it.
class HistoryGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    url = "sqlite://" + file.string();
    ASSERT_TRUE(open_pool(url).has_value());
  }
  // Opens and closes a connection of its own for each call, so no lock of the test's is left when
  // the pool opens the file. Bad SQL throws.
  void exec(const std::string& sql) {
    SQLite::Database db(file.string(), SQLite::OPEN_READWRITE);
    db.exec(sql);
  }
  testing::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path file = dir.path() / "orvane-mcp.db";
  std::string url;
};

TEST_F(HistoryGuard, RefusesAnIncompatibleHistoryWithTheRemedyText) {
  const std::string legacy_tables =
      "CREATE TABLE hub_tokens (x); CREATE TABLE allowlist (x); CREATE TABLE users (x);";
  struct Case {
    std::string tamper;
    std::int64_t version;
    bool legacy;
  };
  // The legacy remedy needs both a failure at version 1 and all three old tables. The second case
  // lacks hub_tokens and the third fails at 1000, so both get the general text. The others cover a
  // version this build does not know, a changed checksum and a migration recorded as unsuccessful.
  const Case cases[] = {
      {"UPDATE _orvane_migrations SET checksum = x'00' WHERE version = 1;" + legacy_tables, 1, true},
      {"UPDATE _orvane_migrations SET checksum = x'00' WHERE version = 1; CREATE TABLE allowlist (x); "
       "CREATE TABLE users (x);",
       1, false},
      {"UPDATE _orvane_migrations SET checksum = x'00' WHERE version = 1000;" + legacy_tables, 1000, false},
      {"INSERT INTO _orvane_migrations (version, description, success, checksum, execution_time) "
       "VALUES (1999, 'later', TRUE, x'00', 1);",
       1999, false},
      {"UPDATE _orvane_migrations SET checksum = x'00' WHERE version = 1001;", 1001, false},
      {"UPDATE _orvane_migrations SET success = FALSE WHERE version = 1000;", 1000, false},
  };
  for (const auto& c : cases) {
    // Each case changes the history for good, so it starts again from a new database.
    fs::remove(file);
    ASSERT_TRUE(open_pool(url).has_value());
    exec(c.tamper);
    auto pool = open_pool(url);
    ASSERT_FALSE(pool) << c.tamper;
    EXPECT_EQ(pool.error().message(), incompatible_history_message(url, c.version, c.legacy)) << c.tamper;
    // The remedy text is the whole error, with no lower-level cause attached.
    EXPECT_TRUE(pool.error().causes().empty());
    EXPECT_NE(pool.error().message().find(fmt::format("(migration {} failed validation)", c.version)),
              std::string::npos);
    // The guard never touches the file.
    EXPECT_TRUE(fs::exists(file));
  }
}

TEST(HistoryGuardText, NamesTheUrlTheMigrationAndTheMoveCommand) {
  // For the legacy schema the file is moved to a name ending in .pre-orvane-73, and the text says
  // what made the schema incompatible.
  std::string legacy = incompatible_history_message("sqlite://orvane-mcp.db", 1, true);
  EXPECT_TRUE(legacy.starts_with(
      "the SQLite state database at sqlite://orvane-mcp.db was written by an incompatible build and cannot be "
      "migrated in place (migration 1 failed validation). This database uses the pre-ORVANE-73 Hub-keyed schema: it "
      "still carries the `hub_tokens`, `allowlist`, and `users` tables, which the local-account model replaced "
      "wholesale, so there is no row-level upgrade path from it.\n\nRemedy: stop the service, move the file aside, "
      "and start again on a fresh database:\n\n    mv orvane-mcp.db orvane-mcp.db.pre-orvane-73\n\nNothing carries "
      "over: "))
      << legacy;
  EXPECT_TRUE(legacy.ends_with(
      "\n\nThe existing file is left untouched: nothing is deleted or renamed for you. See the troubleshooting table "
      "in docs/deployment.md."));

  // The sentence quotes the URL as given, query included, while the move command needs the bare
  // file path.
  std::string plain = incompatible_history_message("sqlite:///srv/state/orvane-mcp.db?mode=rwc", 1000, false);
  EXPECT_TRUE(plain.starts_with("the SQLite state database at sqlite:///srv/state/orvane-mcp.db?mode=rwc was"));
  EXPECT_NE(plain.find("(migration 1000 failed validation). Its recorded migration history does not match the one "
                       "this build ships, so the schema cannot be reconciled in place.\n\n"),
            std::string::npos);
  EXPECT_NE(plain.find("\n\n    mv /srv/state/orvane-mcp.db /srv/state/orvane-mcp.db.incompatible\n\n"),
            std::string::npos);

  // A path the shell would split or expand is quoted as one word.
  std::string spaced = incompatible_history_message("sqlite://my%20state/it's.db", 1, false);
  EXPECT_NE(spaced.find("    mv 'my state/it'\\''s.db' 'my state/it'\\''s.db'.incompatible"), std::string::npos)
      << spaced;
}

// The probe answers false for a missing file, a URL it can't parse and an in-memory database,
// since it merely chooses between two texts. It must not create the file it looks for.
TEST(HistoryGuardText, LegacyProbeIsReadOnlyAndNeverFails) {
  testing::TempDir dir;
  fs::path missing = dir.path() / "none.db";
  EXPECT_FALSE(has_legacy_hub_schema("sqlite://" + missing.string()));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(has_legacy_hub_schema("sqlite://x.db?bogus=1"));
  EXPECT_FALSE(has_legacy_hub_schema("sqlite::memory:"));
  {
    // Holds the three old tables and no migration table, so the probe goes by the table names
    // alone.
    SQLite::Database db((dir.path() / "old.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE hub_tokens (x); CREATE TABLE allowlist (x); CREATE TABLE users (x)");
  }
  EXPECT_TRUE(has_legacy_hub_schema("sqlite://" + (dir.path() / "old.db").string()));
}

}  // namespace
}  // namespace orvane::web::db
