#include "web/http/serve.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "support/eventually.h"
#include "support/program.h"
#include "web/crypto.h"
#include "web/http/http_fixture.h"
#include "web/http/service.h"

namespace orvane::testing {
namespace {

class Serve : public DbTest {
 protected:
  std::shared_ptr<const web::AppState> state_for(const std::string& bind_addr) {
    return std::make_shared<const web::AppState>(web::AppState{
        pool(), web::crypto::Crypto(Secret(std::string(32, 'm'))),
        web::session::SessionSigner(Secret(std::string(32, 's'))),
        web::HttpConfig(bind_addr, url_, "https://mcp.example.com", std::nullopt), nullptr});
  }
};

TEST_F(Serve, ServesUntilTheShutdownSignalThenReturns) {
  auto sink = std::make_shared<log::MemorySink>();
  log::ScopedLogger logger(*log::Filter::parse("orvane_web::web=info"), log::Format::Plain, sink);
  auto state = state_for("127.0.0.1:0");
  std::promise<void> stop;
  std::promise<std::uint16_t> bound;
  web::http::ServeOptions options;
  options.server.io_threads = 2;
  options.server.workers = 2;
  options.on_bound = [&](std::uint16_t port) { bound.set_value(port); };
  auto shared_stop = stop.get_future().share();
  auto running = std::async(std::launch::async, [&] {
    return web::http::serve(state, web::http::build_router(state, {}, {}),
                            web::http::stop_after([shared_stop] { shared_stop.wait(); }),
                            options);
  });
  const auto port = bound.get_future().get();
  EXPECT_EQ(send_raw(port, request("GET", "/healthz")).body, "ok");
  stop.set_value();
  auto result = running.get();
  EXPECT_TRUE(result.has_value());
  ASSERT_FALSE(sink->lines().empty());
  EXPECT_NE(sink->lines()[0].find("serving MCP web service over HTTP"), std::string::npos);
  // The address bound, not the port 0 asked for.
  EXPECT_NE(sink->lines()[0].find(fmt::format("127.0.0.1:{}", port)), std::string::npos) << sink->lines()[0];
  EXPECT_NE(sink->lines()[0].find("https://mcp.example.com"), std::string::npos);
}

TEST_F(Serve, BindFailureEndsBeforeServing) {
  auto holder = web::http::HttpServer::bind("127.0.0.1:0", [](web::http::Request&) { return web::http::Response{}; });
  ASSERT_TRUE(holder.has_value());
  const auto taken = fmt::format("127.0.0.1:{}", (*holder)->port());
  auto state = state_for(taken);
  bool waited = false;
  auto result =
      web::http::serve(state, web::http::build_router(state, {}, {}), web::http::stop_after([&] { waited = true; }));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "binding HTTP listener on " + taken);
  EXPECT_FALSE(waited);
}

// What `orvane mcp serve` is started with: a database in `dir` (or at
// `database`), bound on `port` of loopback.
std::map<std::string, std::string> service_env(const TempDir& dir) { return hosted_service_env(dir.path()); }
std::vector<std::string> service_args(const TempDir& dir, std::uint16_t port,
                                      const std::filesystem::path& database = {}) {
  return {"mcp", "serve", "--public-base-url", "http://127.0.0.1", "--bind-addr", fmt::format("127.0.0.1:{}", port),
          "--database-url", "sqlite://" + (database.empty() ? dir.path() / "state.db" : database).string()};
}

TEST(ServeProgram, VerbositySwitchesShowTheServicesEventsUnlessLogFilterSaysOtherwise) {
  struct Case {
    std::vector<std::string> switches;
    std::map<std::string, std::string> env;
    bool shown;
  };
  const Case cases[] = {
      {{"-v"}, {}, true},
      {{"-vv"}, {}, true},
      {{}, {}, false},
      {{"-v"}, {{"LOG_FILTER", "orvane_web::db=warn"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "no -v" : c.switches.front() + (c.env.empty() ? "" : " with LOG_FILTER"));
    TempDir dir;
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::map<std::string, std::string> env = service_env(dir);
    env.insert(c.env.begin(), c.env.end());
    std::vector<std::string> args = c.switches;
    const auto serve = service_args(dir, port);
    args.insert(args.end(), serve.begin(), serve.end());
    RunningProgram program(ORVANE_BINARY, args, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return send_raw(port, request("GET", "/healthz")).body == "ok"; }))
        << program.err();
    EXPECT_EQ(send_raw(port, request("GET", "/login")).status, 200u);
    // Refused before any handler runs: a head past 64 KiB, a target past 8 KiB.
    EXPECT_EQ(send_raw(port, request("GET", "/login", {"X-Padding: " + std::string(70 * 1024, 'a')})).status, 431u);
    EXPECT_EQ(send_raw(port, request("GET", "/" + std::string(9 * 1024, 'a'))).status, 414u);
    auto ended = program.stop(SIGTERM);
    EXPECT_EQ(ended.status, 0) << ended.err;
    const bool startup = ended.err.find("serving MCP web service over HTTP") != std::string::npos &&
                         ended.err.find(fmt::format("127.0.0.1:{}", port)) != std::string::npos;
    EXPECT_EQ(startup, c.shown) << ended.err;
    EXPECT_EQ(ended.err.find("handled request") != std::string::npos, c.shown) << ended.err;
    for (unsigned status : {431u, 414u})
      EXPECT_EQ(ended.err.find(fmt::format("INFO refused request status={}", status)) != std::string::npos, c.shown)
          << ended.err;
  }
}

// `orvane --dry-run mcp serve` says at its start, without -v, that every
// account's write tools only preview (what they answer is tested in process).
TEST(ServeProgram, UnderDryRunItSaysAtStartThatWritesArePreviews) {
  TempDir dir;
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  std::vector<std::string> args{"--dry-run"};
  const auto serve = service_args(dir, port);
  args.insert(args.end(), serve.begin(), serve.end());
  RunningProgram program(ORVANE_BINARY, args, service_env(dir));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(eventually([&] { return send_raw(port, request("GET", "/healthz")).body == "ok"; })) << program.err();
  auto ended = program.stop(SIGTERM);
  EXPECT_NE(ended.err.find("INFO dry run: every write tool answers as it would with `dry_run: true`, and nothing is "
                           "written to YouTrack"),
            std::string::npos)
      << ended.err;
}

constexpr std::size_t kBurst = 8;

// The statuses of `count` calls of `send`, all under way at once.
template <class Send>
std::vector<unsigned> side_by_side(std::size_t count, const Send& send) {
  std::vector<std::future<Reply>> replies;
  for (std::size_t i = 0; i < count; ++i) replies.push_back(std::async(std::launch::async, send));
  std::vector<unsigned> statuses;
  for (auto& reply : replies) statuses.push_back(reply.get().status);
  return statuses;
}

constexpr const char* kFaultSentence =
    "The service failed to do this because of a fault on its side, not because of anything you entered.";

// A database the running service can no longer read (its file made
// immutable, a write failing there and leaving a journal that SQLite cannot
// roll back) is the service's fault: a signed-in visitor gets the fault page,
// not the sign-in page, and the log has SQLite's reason. Once the file is
// writable again the same session is served, writes included, without a
// restart.
TEST(ServeProgram, AnUnreadableDatabaseIsAServerFaultUntilItIsWritableAgain) {
  TempDir dir;
  const auto database = dir.path() / "state.db";
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  auto env = service_env(dir);
  env["ORVANE_MCP_ADMIN_EMAIL"] = "admin@example.com";
  auto args = service_args(dir, port);
  args.insert(args.begin(), "-v");
  args.insert(args.end(), {"--upstream-allow", "127.0.0.0/8"});
  RunningProgram program(ORVANE_BINARY, args, env);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(eventually([&] { return send_raw(port, request("GET", "/healthz")).body == "ok"; }))
      << program.err();

  const std::string form_type = "Content-Type: application/x-www-form-urlencoded";
  auto signed_up = send_raw(port, request("POST", "/signup", {form_type},
                                          "email=admin%40example.com&password=correct+horse+battery"
                                          "&password_confirm=correct+horse+battery"));
  ASSERT_EQ(signed_up.status, 302u) << signed_up.body;
  const std::string set_cookie = signed_up.header("set-cookie");
  const std::string cookie = "Cookie: " + set_cookie.substr(0, set_cookie.find(';'));
  // The URL, on this machine, refuses at once: the connection test fails quickly.
  const std::string typed = "base_url=http%3A%2F%2F127.0.0.1%3A1&token=perm%3Atyped";
  ASSERT_EQ(send_raw(port, request("GET", "/account", {cookie})).status, 200u);

  {
    ImmutableFile locked(database);
    if (locked.refusal()) GTEST_SKIP() << *locked.refusal();
    EXPECT_EQ(send_raw(port, request("POST", "/instance", {cookie, form_type}, typed)).status, 500u);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "state.db-journal"));

    struct Case {
      const char* method;
      const char* target;
      std::string body;
    };
    const Case cases[] = {
        {"GET", "/account", ""},
        {"POST", "/instance", typed},
        {"GET", "/login", ""},
        {"GET", "/admin", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{} {}", c.method, c.target));
      auto reply = send_raw(port, request(c.method, c.target, {cookie, form_type}, c.body));
      EXPECT_EQ(reply.status, 500u);
      EXPECT_EQ(reply.count("location"), 0u);
      EXPECT_NE(reply.body.find(kFaultSentence), std::string::npos) << reply.body;
    }
    // Side by side, so that the service opens connections while the file cannot be written.
    for (unsigned status : side_by_side(kBurst, [&] { return send_raw(port, request("GET", "/account", {cookie})); }))
      EXPECT_EQ(status, 500u);
    const std::string log = program.err();
    std::size_t lines = 0;
    for (std::size_t at = log.find("loading session account"); at != std::string::npos;
         at = log.find("loading session account", at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      // SQLite's own words: a connection opened before the file turned
      // immutable fails to read, one opened since is read-only.
      EXPECT_TRUE(line.ends_with("error=\"fetching account by id: disk I/O error\"") ||
                  line.ends_with("error=\"fetching account by id: attempt to write a readonly database\""))
          << line;
      ++lines;
    }
    EXPECT_EQ(lines, std::size(cases) + kBurst) << log;
  }

  EXPECT_EQ(send_raw(port, request("GET", "/account", {cookie})).status, 200u);
  auto stored = send_raw(port, request("POST", "/instance", {cookie, form_type}, typed));
  EXPECT_EQ(stored.status, 200u);
  EXPECT_EQ(stored.body.find(kFaultSentence), std::string::npos) << stored.body;
  // Every connection writes again, those opened meanwhile included.
  for (unsigned status : side_by_side(
           kBurst, [&] { return send_raw(port, request("POST", "/instance", {cookie, form_type}, typed)); }))
    EXPECT_EQ(status, 200u);
  SQLite::Database read(database.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(read.execAndGet("SELECT count(*) FROM youtrack_instances").getInt(), 1);
  EXPECT_EQ(program.stop(SIGTERM).status, 0);
}

// One request of the service's users, sent side by side with others while
// the database file is taken away.
struct Sent {
  enum Kind { refresh, sign_up, read } kind = read;
  std::string what;    // the refresh token presented, or the address signed up
  bool after = false;  // sent once the file was already replaced or deleted
  unsigned status = 0;
};

// The test's own connections wait for the running service's writes rather
// than fail on its lock.
constexpr int kTestBusyMs = 10000;

// Whether the file holds the account signed up, or the refresh token as used.
bool file_holds(const std::filesystem::path& file, const Sent& sent) {
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY, kTestBusyMs);
  SQLite::Statement st(db, sent.kind == Sent::refresh
                               ? "SELECT count(*) FROM refresh_tokens WHERE token_hash = ? AND revoked = 1"
                               : "SELECT count(*) FROM accounts WHERE email = ?");
  st.bind(1, sent.kind == Sent::refresh ? web::crypto::sha256_hex(sent.what) : sent.what);
  st.executeStep();
  return st.getColumn(0).getInt() > 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// `orvane -v mcp serve` over the database in `dir`, once it answers on `port`.
std::unique_ptr<RunningProgram> start_service(const TempDir& dir, std::uint16_t port,
                                              const std::filesystem::path& database = {}) {
  auto args = service_args(dir, port, database);
  args.insert(args.begin(), "-v");
  auto program = std::make_unique<RunningProgram>(ORVANE_BINARY, args, service_env(dir));
  EXPECT_TRUE(eventually([&] { return send_raw(port, request("GET", "/healthz")).body == "ok"; })) << program->err();
  return program;
}

// A sign-up of `email` with a password that passes the rules.
Reply sign_up_on(std::uint16_t port, std::string email) {
  email.replace(email.find('@'), 1, "%40");
  return send_raw(port, request("POST", "/signup", {"Content-Type: application/x-www-form-urlencoded"},
                                "email=" + email +
                                    "&password=correct+horse+battery&password_confirm=correct+horse+battery"));
}

// The database file replaced by a copy taken earlier, or deleted, while the
// service signs users up, rotates refresh tokens and reads accounts side by
// side: every request sent after the change answers 500 with the "is gone"
// line, a write answered 500 is saved in neither file, a client's retry of a
// refresh answered 500 is answered 500 again (never taken as reuse), and no
// file appears at the path. After a restart the copy is served, and a retried
// token it holds rotates.
TEST(ServeProgram, ADatabaseFileReplacedOrDeletedIsServedByNoConnectionUntilARestart) {
  constexpr int kChains = 3, kSignups = 2, kAfter = 8;
  const std::string form_type = "Content-Type: application/x-www-form-urlencoded";
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced by a copy" : "deleted");
    TempDir dir;
    const auto database = dir.path() / "state.db", old = dir.path() / "old.db", copy = dir.path() / "copy.db";
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    auto start = [&] { return start_service(dir, port); };
    auto program = start();
    auto sign_up = [&](const std::string& email) { return sign_up_on(port, email); };
    auto refresh = [&](const std::string& token) {
      return send_raw(port, request("POST", "/token", {form_type},
                                    "grant_type=refresh_token&client_id=client-1&refresh_token=" + token));
    };
    auto signed_up = sign_up("owner@example.com");
    ASSERT_EQ(signed_up.status, 302u) << signed_up.body;
    const std::string set_cookie = signed_up.header("set-cookie");
    const std::string cookie = "Cookie: " + set_cookie.substr(0, set_cookie.find(';'));
    {
      SQLite::Database db(database.string(), SQLite::OPEN_READWRITE, kTestBusyMs);
      db.exec("INSERT INTO oauth_clients (client_id, redirect_uris, created_at, code_issued) "
              "VALUES ('client-1', '[]', strftime('%s'), 1)");
      for (int chain = 0; chain < kChains; ++chain) {
        SQLite::Statement st(db, "INSERT INTO refresh_tokens (token_hash, client_id, account_id, expires_at, revoked) "
                                 "VALUES (?, 'client-1', 1, strftime('%s') + 3600, 0)");
        st.bind(1, web::crypto::sha256_hex(fmt::format("first-{}", chain)));
        st.exec();
      }
      // The copy put in its place later, as a backup restored would be; taken
      // now, since a reader beside busy writers can wait past its busy timeout.
      if (replaced) db.exec(fmt::format("VACUUM INTO '{}'", copy.string()));
    }

    std::atomic<bool> changed{false};
    std::atomic<int> saved{0};
    std::vector<std::vector<Sent>> sent(kChains + kSignups + 1);
    // Each client sends until it has sent kAfter requests after the change. A
    // refreshing one holds only its latest refresh token, as a client does.
    auto run = [&](std::size_t slot, Sent::Kind kind) {
      std::string token = fmt::format("first-{}", slot);
      int after = 0;
      for (int i = 0; i < 400 && after < kAfter; ++i) {
        Sent one{kind, kind == Sent::refresh ? token : fmt::format("u{}-{}@example.com", slot, i), changed.load()};
        after += one.after;
        const Reply reply = kind == Sent::refresh ? refresh(token)
                            : kind == Sent::sign_up ? sign_up(one.what)
                                                    : send_raw(port, request("GET", "/account", {cookie}));
        one.status = reply.status;
        if (kind == Sent::refresh && reply.status == 200)
          token = nlohmann::json::parse(reply.body)["refresh_token"].get<std::string>();
        if (kind != Sent::read && reply.status < 500 && !one.after) ++saved;
        sent[slot].push_back(std::move(one));
      }
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < kChains; ++c) clients.emplace_back(run, c, Sent::refresh);
    for (int c = kChains; c < kChains + kSignups; ++c) clients.emplace_back(run, c, Sent::sign_up);
    clients.emplace_back(run, kChains + kSignups, Sent::read);
    const bool busy = eventually([&] { return saved.load() >= 8; });
    if (busy) {
      std::filesystem::create_hard_link(database, old);
      if (replaced) {
        std::filesystem::rename(copy, database);
      } else {
        std::filesystem::remove(database);
      }
    }
    changed = true;
    for (auto& c : clients) c.join();
    ASSERT_TRUE(busy) << program->err();

    std::vector<std::filesystem::path> files = {old};
    if (replaced) files.push_back(database);
    std::size_t failed = 0;
    std::vector<std::string> retried;  // each refreshing client's token, answered 500
    for (const auto& list : sent)
      for (const auto& one : list) {
        SCOPED_TRACE(one.what);
        if (one.after) {
          EXPECT_EQ(one.status, 500u);
        }
        failed += one.status == 500;
        if (one.kind == Sent::read) continue;
        if (one.status == 500) {
          for (const auto& file : files) EXPECT_FALSE(file_holds(file, one)) << file;
        } else {
          EXPECT_TRUE(file_holds(old, one));
        }
      }
    for (int c = 0; c < kChains; ++c) retried.push_back(sent[c].back().what);
    for (const auto& token : retried) {
      auto again = refresh(token);
      EXPECT_EQ(again.status, 500u) << again.body;
      ++failed;
    }
    for (const auto& file : files)
      for (const auto& token : retried) EXPECT_FALSE(file_holds(file, Sent{Sent::refresh, token})) << file;
    EXPECT_EQ(std::filesystem::exists(database), replaced);
    EXPECT_FALSE(std::filesystem::exists(database.string() + "-journal"));

    const std::string gone = fmt::format(
        "the SQLite database {} is gone: it was deleted or replaced while the service runs, so nothing can be read or "
        "saved until a restart",
        database.string());
    // Every 500 logs its cause once, and every cause is the file gone. A
    // cause may be written just after its answer, so the log is read once
    // they are all there (or the wait gives up).
    std::string log;
    eventually([&] {
      log = program->err();
      return count_of(log, gone) >= failed;
    });
    EXPECT_EQ(count_of(log, gone), failed) << log;
    EXPECT_EQ(count_of(log, "grant revoked"), 0u) << log;
    EXPECT_EQ(count_of(log, "no such table"), 0u) << log;
    EXPECT_EQ(program->stop(SIGTERM).status, 0);
    if (!replaced) continue;

    // The restart serves the copy: a retried token it holds rotates, one
    // minted after the copy was taken is unknown there; neither ends a grant.
    program = start();
    for (const auto& token : retried) {
      bool held = false;
      {
        SQLite::Database db(database.string(), SQLite::OPEN_READONLY, kTestBusyMs);
        SQLite::Statement st(db, "SELECT count(*) FROM refresh_tokens WHERE token_hash = ?");
        st.bind(1, web::crypto::sha256_hex(token));
        st.executeStep();
        held = st.getColumn(0).getInt() == 1;
      }
      EXPECT_EQ(refresh(token).status, held ? 200u : 400u) << token << program->err();
    }
    log = program->stop(SIGTERM).err;
    EXPECT_EQ(count_of(log, "grant revoked"), 0u) << log;
  }
}

// An empty file at the database's path is what a failed copy leaves: the
// service refuses it, names it and says what to do, and leaves it as it is.
TEST(ServeProgram, RefusesToStartOnAnEmptyDatabaseFile) {
  TempDir dir;
  const auto database = dir.path() / "state.db";
  { std::ofstream made(database); }
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  auto ended = RunningProgram(ORVANE_BINARY, service_args(dir, port), service_env(dir)).wait();
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.err.find(fmt::format(
                "the SQLite database {} is an empty file (0 bytes), as a failed copy or backup leaves, so it holds no "
                "accounts; put a good copy in its place (restore the last backup), or delete the empty file to start "
                "a new database",
                database.string())),
            std::string::npos)
      << ended.err;
  EXPECT_EQ(std::filesystem::file_size(database), 0u);
}

// A first start killed (SIGKILL) at any moment while it makes the database
// leaves no file at the path or a whole one, never one the next start must
// refuse: the next start serves and signs an account up, and nothing of the
// first is left beside the file. Killed at once, while the new file is made
// beside the path (watched for as closely as the system lets), and once the
// file is in place.
TEST(ServeProgram, AFirstStartKilledAtAnyMomentLeavesWhatTheNextStartServes) {
  enum class At { at_once, while_made, once_made };
  auto being_made = [](const std::filesystem::path& dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with("state.db.new-")) return true;
    return false;
  };
  for (int round = 0; round < 9; ++round) {
    const At at = static_cast<At>(round % 3);
    SCOPED_TRACE(round);
    TempDir dir;
    const auto database = dir.path() / "state.db";
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    {
      RunningProgram first(ORVANE_BINARY, service_args(dir, port), service_env(dir));
      ASSERT_TRUE(first.started());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (at != At::at_once && std::chrono::steady_clock::now() < deadline) {
        if (at == At::while_made && being_made(dir.path())) break;
        if (std::filesystem::exists(database)) break;
      }
      first.stop(SIGKILL);
    }
    EXPECT_FALSE(std::filesystem::exists(database) && std::filesystem::file_size(database) == 0);
    auto program = start_service(dir, port);
    EXPECT_EQ(sign_up_on(port, "first@example.com").status, 302u) << program->err();
    EXPECT_FALSE(being_made(dir.path()));
    EXPECT_EQ(program->stop(SIGTERM).status, 0);
  }
}

// The service run as another user (uid 65534) when the test is root, so that
// file modes count: `args` and the program to run become setpriv's. Its
// folder is made outside the temporary directory, which may be a private one
// of root's (mode 0700, as a container or a CI job sets it) that the other
// user cannot search; the folder itself is that user's.
struct AsServiceUser {
  AsServiceUser()
      : dir(::geteuid() == 0 ? std::filesystem::path("/tmp") : std::filesystem::temp_directory_path()) {
    if (::geteuid() == 0) {
      EXPECT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    }
  }
  std::string program(std::vector<std::string>& args) const {
    if (::geteuid() != 0) return ORVANE_BINARY;
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", ORVANE_BINARY});
    return "/usr/bin/setpriv";
  }
  TempDir dir;
};

// What SQLite says only as "unable to open database file" is said with the
// file and its reason, as the troubleshooting table of docs/deployment.md
// has it: a directory at the path, and a copy restored as root with mode 0600
// that the service's user may not read (the service run as another user when
// the test is root; the file made unreadable otherwise).
TEST(ServeProgram, ADirectoryOrAnUnreadableCopyAtTheDatabasesPathIsNamed) {
  for (const bool directory : {true, false}) {
    SCOPED_TRACE(directory ? "a directory" : "a copy the service's user may not read");
    AsServiceUser user;
    const TempDir& dir = user.dir;
    const auto database = dir.path() / "state.db";
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::vector<std::string> args = service_args(dir, port);
    std::string program = ORVANE_BINARY;
    std::string said;
    if (directory) {
      std::filesystem::create_directory(database);
      said = fmt::format("the SQLite database {} is a directory, not a file", database.string());
    } else {
      SQLite::Database(database.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE).exec("CREATE TABLE t (x)");
      // The service's user owns its directory, root the file.
      ASSERT_EQ(::chmod(database.c_str(), ::geteuid() == 0 ? 0600 : 0), 0);
      program = user.program(args);
      said = fmt::format("the SQLite database {} cannot be opened: permission denied to the user the service runs as",
                         database.string());
    }
    auto ended = RunningProgram(program, args, service_env(dir)).wait();
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("Error: " + said), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("unable to open database file"), std::string::npos) << ended.err;
  }
}

// A link at the database's path to no file, and a database folder that
// exists but that the service's user cannot reach (a folder on its path it
// may not search), are named with their cause, not taken for a file to open
// or a folder to make.
TEST(ServeProgram, ALinkToNoFileOrAFolderOutOfReachIsNamed) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link to no file" : "a folder out of reach");
    AsServiceUser user;
    const auto closed = user.dir.path() / "closed";
    const auto database = link ? user.dir.path() / "state.db" : closed / "state" / "state.db";
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    std::vector<std::string> args = service_args(user.dir, port, database);
    std::string said, cause;
    if (link) {
      std::filesystem::create_symlink(user.dir.path() / "missing.db", database);
      said = fmt::format("the SQLite database {} is a symbolic link to {}, where no file is", database.string(),
                         (user.dir.path() / "missing.db").string());
      cause = "unable to open database file";
    } else {
      std::filesystem::create_directories(database.parent_path());
      // Root's own folder when the service is another user; searchable by nobody otherwise.
      ASSERT_EQ(::chmod(closed.c_str(), ::geteuid() == 0 ? 0700 : 0), 0);
      said = fmt::format(
          "the folder of the SQLite database, {}, cannot be reached: its path is not searchable by the user the "
          "service runs as, who may not search {}",
          database.parent_path().string(), closed.string());
      cause = "Permission denied";
    }
    const std::string program = user.program(args);
    auto ended = RunningProgram(program, args, service_env(user.dir)).wait();
    ::chmod(closed.c_str(), 0700);
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_NE(ended.err.find("Error: " + said), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(cause), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("creating parent directory"), std::string::npos) << ended.err;
  }
}

// A grace outside its range is answered with the range, a negative one too.
TEST(ServeProgram, ARefreshGraceOutsideItsRangeNamesTheRange) {
  for (const char* grace : {"-1", "61"}) {
    SCOPED_TRACE(grace);
    TempDir dir;
    auto args = service_args(dir, 1);
    args.insert(args.end(), {"--refresh-grace", grace});
    auto ended = RunningProgram(ORVANE_BINARY, args, service_env(dir)).wait();
    EXPECT_EQ(ended.status, 2);
    EXPECT_NE(ended.err.find(fmt::format("invalid value '{}' for '--refresh-grace <SECONDS>': {} is not in 0..=60",
                                         grace, grace)),
              std::string::npos)
        << ended.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.db"));
  }
}

// The database file deleted, or replaced by an older copy, while users sign
// up: an operator who takes the command of the "is gone" line as
// docs/deployment.md does (grep -o), runs it as it stands, then restores the
// copy it saved and restarts, gets back every account answered as signed up,
// each still signed in; also for a path the shell would split.
TEST(ServeProgram, TheGoneLinesCommandSavesEveryAccountSignedUpBeforeTheChange) {
  constexpr int kSigners = 2, kAfter = 4;
  struct Case {
    bool replaced;
    const char* folder;  // holding the database, below the test's directory
  };
  for (const Case c : {Case{true, "state"}, Case{false, "it's a folder"}}) {
    SCOPED_TRACE(c.replaced ? "replaced by an older copy" : "deleted, in a folder named with a space and a quote");
    TempDir dir;
    const auto database = dir.path() / c.folder / "state.db", copy = dir.path() / "copy.db";
    const auto saved = std::filesystem::path(database.string() + ".saved");
    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    auto program = start_service(dir, port, database);
    std::mutex mutex;
    std::map<std::string, std::string> cookies;  // each account answered as signed up
    auto sign_up = [&](const std::string& email) {
      auto reply = sign_up_on(port, email);
      if (reply.status != 302) return false;
      const std::string set_cookie = reply.header("set-cookie");
      std::lock_guard lock(mutex);
      cookies[email] = "Cookie: " + set_cookie.substr(0, set_cookie.find(';'));
      return true;
    };
    ASSERT_TRUE(sign_up("first@example.com")) << program->err();
    if (c.replaced) {
      SQLite::Database db(database.string(), SQLite::OPEN_READONLY, kTestBusyMs);
      db.exec(fmt::format("VACUUM INTO '{}'", copy.string()));
    }
    std::atomic<bool> changed{false};
    std::atomic<int> saved_count{0};
    std::vector<std::thread> signers;
    for (int t = 0; t < kSigners; ++t)
      signers.emplace_back([&, t] {
        for (int i = 0, after = 0; i < 400 && after < kAfter; ++i) {
          const bool late = changed.load();
          after += late;
          if (sign_up(fmt::format("u{}-{}@example.com", t, i)) && !late) ++saved_count;
        }
      });
    const bool busy = eventually([&] { return saved_count.load() >= 6; });
    if (busy) {
      if (c.replaced) {
        std::filesystem::rename(copy, database);
      } else {
        std::filesystem::remove(database);
      }
    }
    changed = true;
    for (auto& signer : signers) signer.join();
    ASSERT_TRUE(busy) << program->err();

    // The operator follows the line: the command, then a restore of its copy.
    const std::regex command("`(cp /proc/[0-9]+/fd/[0-9]+ ([^`]+))`");
    std::smatch found;
    std::string log;
    ASSERT_TRUE(eventually([&] {
      log = program->err();
      return std::regex_search(log, found, command);
    })) << log;
    // A plain path as it is; one the shell would split, quoted.
    if (c.replaced) {
      EXPECT_EQ(found[2].str(), saved.string());
    } else {
      EXPECT_EQ(found[2].str().front(), '\'');
    }
    const auto log_file = dir.path() / "journal.log", script = dir.path() / "save.sh";
    std::ofstream(log_file) << log;
    // docs/deployment.md's extraction: the sed undoes the log's escaping of
    // `\` and `"` in a quoted field.
    std::ofstream(script) << "command=$(grep -o 'cp /proc/[0-9]*/fd/[0-9]* [^`]*' \"$1\" | tail -1 | "
                          << "sed 's/\\\\\\(.\\)/\\1/g')\n"
                          << "eval \"$command\"\n";
    ASSERT_EQ(std::system(fmt::format("/bin/sh '{}' '{}'", script.string(), log_file.string()).c_str()), 0)
        << found[1].str();
    ASSERT_TRUE(std::filesystem::exists(saved)) << found[1].str();
    EXPECT_EQ(program->stop(SIGTERM).status, 0);
    std::filesystem::rename(saved, database);
    std::filesystem::remove(database.string() + "-journal");
    program = start_service(dir, port, database);
    for (const auto& [email, cookie] : cookies) {
      SCOPED_TRACE(email);
      auto page = send_raw(port, request("GET", "/account", {cookie}));
      EXPECT_EQ(page.status, 200u);
      EXPECT_NE(page.body.find(email), std::string::npos);
    }
    EXPECT_GE(cookies.size(), 7u);
    EXPECT_EQ(program->stop(SIGTERM).status, 0);
  }
}

// `make serve` runs scripts/serve: its "open" line comes once this service
// answers on the address, so with the port taken the service's error is all
// it shows; the script ends with the service's own exit status, on Ctrl-C too.
TEST(ServeScript, SaysOpenOnlyOnceItsOwnServiceAnswers) {
  TempDir dir;
  const std::uint16_t port = free_port();
  ASSERT_NE(port, 0);
  const std::string addr = fmt::format("127.0.0.1:{}", port);
  const std::string open_line = fmt::format("orvane mcp serve: open http://{}/signup (Ctrl-C stops it)\n", addr);
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", dir.path().string()}};
  auto serve_on = [&](const std::string& at, const std::string& name) {
    return std::make_unique<RunningProgram>(
        "/bin/bash", std::vector<std::string>{ORVANE_SERVE_SCRIPT, ORVANE_BINARY, (dir.path() / name).string(), at,
                                              "127.0.0.0/8"},
        env);
  };
  auto serving = serve_on(addr, "first");
  ASSERT_TRUE(eventually([&] { return serving->out() == open_line; })) << serving->err();
  EXPECT_EQ(send_raw(port, request("GET", "/healthz")).body, "ok");

  // A listener that is no HTTP service at all holds the other port.
  const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(plain, 8), 0);
  ASSERT_EQ(::getsockname(plain, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::pair<const char*, std::string> taken[] = {
      {"by another such service", addr},
      {"by a listener that does not speak HTTP", fmt::format("127.0.0.1:{}", ntohs(address.sin_port))},
  };
  for (const auto& [name, at] : taken) {
    SCOPED_TRACE(name);
    auto refused = serve_on(at, "second")->wait();
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Address already in use"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
  }
  ::close(plain);

  auto stopped = serving->stop(SIGINT);
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_EQ(stopped.out, open_line);
}

}  // namespace
}  // namespace orvane::testing
