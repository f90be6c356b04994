// The backup script of docs/deployment.md, taken from the docs and run as cron
// runs it (/bin/sh, PATH=/usr/bin:/bin alone), against a database that a
// writer keeps changing: the copy it leaves, or what a failed run leaves.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "web/temp_db.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// From its first comment line to the end of its code block.
std::string docs_script() {
  std::ifstream docs(ORVANE_DEPLOYMENT_DOC);
  std::string line, script;
  bool in = false;
  while (std::getline(docs, line)) {
    if (line.starts_with("# /usr/local/sbin/orvane-backup")) {
      in = true;
      script = "#!/bin/sh\n";
    }
    if (in && line.starts_with("```")) break;
    if (in) script += line + "\n";
  }
  return script;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// A few megabytes, so that a copy in steps would meet the writer between two.
void fill(const fs::path& db) {
  SQLite::Database d(db.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  d.exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, blob BLOB)");
  d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
         "INSERT INTO accounts (email, blob) SELECT 'a' || i || '@example.com', randomblob(2000) FROM n");
}

// The state a crash during a write leaves: the file with pages of the
// unfinished write in it, and its journal beside it.
void crash_in_a_write(const fs::path& db) {
  const fs::path scratch = db.string() + ".scratch";
  fs::copy_file(db, scratch);
  {
    SQLite::Database d(scratch.string(), SQLite::OPEN_READWRITE);
    d.exec("PRAGMA cache_size = 10");
    d.exec("BEGIN");
    d.exec("UPDATE accounts SET blob = randomblob(2000)");
    fs::copy_file(scratch, db, fs::copy_options::overwrite_existing);
    fs::copy_file(scratch.string() + "-journal", db.string() + "-journal");
    d.exec("ROLLBACK");
  }
  fs::remove(scratch);
}

struct Case {
  const char* name;
  const char* dir_name;
  std::function<void(const fs::path& db)> before;
  bool copies;
  std::vector<std::string> said;  // in what the run prints, in order
};

TEST(DocsBackupScript, CopiesABusyDatabaseOrLeavesNothingBehind) {
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "the docs' script needs the sqlite3 shell";
  const std::string script = docs_script();
  ASSERT_NE(script.find("mv \"$part\" \"$copy\""), std::string::npos) << "no backup script in the docs";
  const std::vector<Case> cases = {
      {"a directory named with ' and a space", "it's backups", fill, true, {}},
      {"no database at the path", "backups", [](const fs::path&) {}, false, {"unable to open database"}},
      {"a journal a crash left, the service stopped", "backups",
       [](const fs::path& db) { fill(db), crash_in_a_write(db); }, false,
       {"attempt to write a readonly database", "a crash left a journal beside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const fs::path db = home.path() / "orvane-mcp.db", dir = home.path() / c.dir_name;
    fs::create_directory(dir);
    std::ofstream(home.path() / "orvane-backup") << script;
    c.before(db);

    // Writes as the service makes them (a 5 s busy timeout) go on from
    // before the run to its end; none may fail.
    const bool had_db = fs::exists(db), busy = had_db && !fs::exists(db.string() + "-journal");
    std::atomic<bool> done{false}, failed{false};
    std::atomic<int> commits{0};
    std::thread writer;
    if (busy) writer = std::thread([&] {
      try {
        SQLite::Database d(db.string(), SQLite::OPEN_READWRITE, 5000);
        for (int i = 0; !done; ++i, ++commits)
          d.exec("UPDATE accounts SET blob = randomblob(2000) WHERE id = " + std::to_string(i % 2000 + 1));
      } catch (const std::exception& e) {
        ADD_FAILURE() << "a write failed: " << e.what();
        failed = true;
      }
    });
    while (busy && commits == 0 && !failed) std::this_thread::yield();
    const ProgramResult run =
        run_program("/bin/sh", {(home.path() / "orvane-backup").string(), db.string(), dir.string()});
    done = true;
    if (writer.joinable()) writer.join();

    const std::vector<std::string> left = names_in(dir);
    if (c.copies) {
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(left.size(), 1u);
      EXPECT_TRUE(left[0].starts_with("orvane-mcp-") && left[0].ends_with(".db")) << left[0];
      EXPECT_EQ(run.out, (dir / left[0]).string() + "\n");
      SQLite::Database copy((dir / left[0]).string(), SQLite::OPEN_READONLY);
      EXPECT_EQ(copy.execAndGet("PRAGMA integrity_check").getString(), "ok");
      EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM accounts").getInt(), 2000);
    } else {
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(left.empty()) << left[0];
      std::size_t at = 0;
      for (const auto& words : c.said) {
        at = run.err.find(words, at);
        EXPECT_NE(at, std::string::npos) << words << " in " << run.err;
      }
    }
    EXPECT_EQ(fs::exists(db), had_db) << "the run made a file at the database's path";
  }
}

// The remedy the docs give for the crash's journal: one open that may write
// (the service's start) rolls it back, and the script then copies the file.
TEST(DocsBackupScript, CopiesOnceTheCrashJournalIsRolledBack) {
  if (!fs::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "the docs' script needs the sqlite3 shell";
  TempDir home;
  const fs::path db = home.path() / "orvane-mcp.db", dir = home.path() / "backups";
  fs::create_directory(dir);
  std::ofstream(home.path() / "orvane-backup") << docs_script();
  fill(db);
  crash_in_a_write(db);
  SQLite::Database(db.string(), SQLite::OPEN_READWRITE).exec("PRAGMA quick_check");
  EXPECT_FALSE(fs::exists(db.string() + "-journal"));

  const ProgramResult run = run_program("/bin/sh", {(home.path() / "orvane-backup").string(), db.string(), dir.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(names_in(dir).size(), 1u);
}

}  // namespace
}  // namespace orvane::testing
