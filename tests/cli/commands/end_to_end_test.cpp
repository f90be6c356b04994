// The built program against the fake server, through a config file.
#include <fmt/ranges.h>
#include <gmock/gmock.h>

#include <curl/curl.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "base/text.h"
#include "fixture.h"
#include "support/eventually.h"
#include "support/program.h"
#include "support/sanitizers.h"
#include "support/test_tls.h"

namespace orvane::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class EndToEndTest : public CommandTest {
 protected:
  ProgramResult orvane(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--config", config_path()});
    return run_program(ORVANE_BINARY, args, {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}});
  }
};

TEST_F(EndToEndTest, ListAndAFailingCommand) {
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"P-1","summary":"First","customFields":[]}])");
  yt.on("GET", "/api/issues/{id}/sprints", Reply::json(R"([{"id":"s","name":"S 1"}])"));
  ProgramResult list = orvane({"list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out,
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "| # | ID  | Type | Status | Estimation | Spent Time | Sprint | Assignee   | Title |\n"
            "+=================================================================================+\n"
            "| 1 | P-1 | N/A  | N/A    | N/A        | N/A        | S 1    | unassigned | First |\n"
            "+---+-----+------+--------+------------+------------+--------+------------+-------+\n"
            "1 issue\n");

  yt.on("GET", "/api/tags", Reply::error(403));
  ProgramResult tags = orvane({"tag", "list"});
  EXPECT_EQ(tags.status, 1);
  EXPECT_EQ(tags.out, "");
  EXPECT_THAT(tags.err, ::testing::StartsWith("Error: list tags\n\nCaused by:\n    HTTP 403 from " + yt.base_url() +
                                              "/api/tags?fields=id,name&$top=100&$skip=0: "));
}

// A password in the `url` setting shows in no output, log lines at their
// most verbose included; another scheme is refused at once: nothing sent,
// nothing retried.
TEST_F(EndToEndTest, NoOutputShowsTheUrlsPassword) {
  const std::string at = fmt::format("127.0.0.1:{}", yt.port());
  yt.script("GET", "/api/issues", {Reply::error(503), Reply::error(503), Reply::error(503)});
  home.write("orvane.yml", fmt::format("url: http://u:s3cr3tpw@{}/\ntoken: {}\n", at, FakeYouTrack::kToken));
  const std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}, {"LOG_FILTER", "trace"}};
  const std::vector<std::vector<std::string>> commands = {
      {"list"}, {"config", "show"}, {"open", "P-1"}, {"auth", "verify"}, {"server", "version"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--config", config_path(), "-vvv"};
    args.insert(args.end(), command.begin(), command.end());
    ProgramResult r = run_program(ORVANE_BINARY, args, env);
    EXPECT_EQ((r.out + r.err).find("s3cr3tpw"), std::string::npos) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr("http://***@" + at + "/"));
    if (command[0] == "list") {
      EXPECT_THAT(r.err, HasSubstr("retrying GET url=\"http://***@" + at + "/api/issues?"));
      EXPECT_THAT(r.err, HasSubstr("HTTP 503 from http://***@" + at + "/api/issues?"));
    }
  }

  yt.clear_journal();
  home.write("orvane.yml", fmt::format("url: ftp://u:s3cr3tpw@{}/\ntoken: {}\n", at, FakeYouTrack::kToken));
  ProgramResult ftp = run_program(ORVANE_BINARY, {"--config", config_path(), "-vvv", "list"}, env);
  EXPECT_THAT(ftp.err, Not(HasSubstr("retrying")));
  EXPECT_EQ(ftp.status, 1);
  EXPECT_THAT(ftp.err, ::testing::EndsWith("Error: the `url` setting is refused\n\nCaused by:\n    invalid base URL "
                                           "ftp://***@" + at + "/: scheme ftp is not http or https\n"));
  EXPECT_EQ(ftp.err.find("s3cr3tpw"), std::string::npos) << ftp.err;
  EXPECT_TRUE(yt.journal().empty());
}

// Every command that takes or shows a base URL, dry run or not, with the
// password in each shape a user may type it (a raw "?", "#" or "/" in it, a
// user name alone, URLs refused for their scheme or by the HTTP client):
// the password shows in no output, log lines at their most verbose included.
TEST_F(EndToEndTest, NoCommandShowsABaseUrlsPassword) {
  const std::string at = fmt::format("127.0.0.1:{}", yt.port());
  yt.collection("/api/issues", R"([{"id":"1","idReadable":"P-1","summary":"First","customFields":[]}])");
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"alice","fullName":"Alice"})"));
  yt.on("GET", "/api/tags", Reply::error(403));
  const std::string forms[] = {
      "http://u:s3cr3tpw@" + at + "/",   "http://s3cr3tpw@" + at + "/",       "http://u:pa?s3cr3tpw@" + at + "/",
      "http://u:pa#s3cr3tpw@" + at + "/", "http://u:pa/s3cr3tpw@" + at + "/", "http://u:p@s3cr3tpw@" + at + "/",
      "http://u:s3cr3tpw?@" + at + "/x",  "ftp://u:s3cr3tpw@" + at + "/",      "http:u:s3cr3tpw@" + at + "/",
      " http://u:s3cr3tpw@" + at + "/",   "http://u:s3cr3tpw@127.0.0.1.:" + std::to_string(yt.port()) + "/",
  };
  const std::string init =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_current_user","arguments":{}}})"
      "\n";
  struct Run {
    std::vector<std::string> args;  // "URL" stands for the form, "CONFIG" for the config file
    std::string input = "";
  };
  const Run runs[] = {
      {{"--config", "CONFIG", "list"}},
      {{"--config", "CONFIG", "tag", "list"}},
      {{"--config", "CONFIG", "config", "show"}},
      {{"--config", "CONFIG", "open", "P-1"}},
      {{"--config", "CONFIG", "auth", "verify"}},
      {{"--config", "CONFIG", "server", "version"}},
      {{"--config", "CONFIG", "config", "set", "url", "URL"}},
      {{"--instance", "work", "auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"--config", "CONFIG", "auth", "login", "--base-url", "URL"}, "perm:abc\n"},
      {{"mcp", "stdio", "--base-url", "URL"}, init},
  };
  const std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"},
                                                  {"HOME", home.path().string()},
                                                  {"LOG_FILTER", "trace"},
                                                  {"YOUTRACK_TOKEN", std::string(FakeYouTrack::kToken)}};
  // Each run in a home of its own, as some of them write there, so that the
  // runs can go side by side.
  std::deque<TempHome> homes;
  std::vector<ProgramRun> programs;
  std::vector<std::string> traces;
  int pairs = 0;
  for (const std::string& form : forms) {
    for (const Run& run : runs) {
      // Sanitized, each program takes long: every form and command once,
      // dry run or not in turn.
      const bool dry_only = pairs++ % 2 == 1;
      for (bool dry_run : {false, true}) {
        if (testing::kSanitized && dry_run != dry_only) continue;
        const TempHome& own = homes.emplace_back();
        own.write("orvane.yml", fmt::format("url: '{}'\ntoken: {}\n", form, FakeYouTrack::kToken));
        ProgramRun& program = programs.emplace_back(ProgramRun{.path = ORVANE_BINARY, .args = {"-vvv"}, .env = env,
                                                               .input = run.input});
        program.env["HOME"] = own.path().string();
        if (dry_run) program.args.push_back("--dry-run");
        for (const std::string& a : run.args)
          program.args.push_back(a == "URL" ? form : a == "CONFIG" ? (own.path() / "orvane.yml").string() : a);
        traces.push_back(fmt::format("{} {}", form, fmt::join(program.args, " ")));
      }
    }
  }
  const std::vector<ProgramResult> results = run_programs(programs);
  int shown = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(traces[i]);
    const ProgramResult& r = results[i];
    EXPECT_NE(r.status, -1) << r.err;
    EXPECT_EQ((r.out + r.err).find("s3cr3tpw"), std::string::npos) << r.out << r.err;
    if ((r.out + r.err).find("***@") != std::string::npos) ++shown;
  }
  EXPECT_GE(shown, testing::kSanitized ? 75 : 150);  // the URL was shown, redacted, not left out
  // The dry-run login that printed the password.
  auto login = run_program(ORVANE_BINARY,
                           {"--dry-run", "--instance", "work", "auth", "login", "--base-url", forms[0]}, env,
                           std::string(FakeYouTrack::kToken) + "\n");
  EXPECT_EQ(login.status, 0) << login.err;
  EXPECT_THAT(login.out, ::testing::StartsWith("Authenticated as alice (Alice) on http://***@" + at + "\n"));
}

// Through a pipe, a base URL no client takes is refused at once, before the
// token is asked for and read (the input's end would be another error).
TEST_F(EndToEndTest, LoginRefusesTheBaseUrlBeforeThePrompt) {
  ProgramResult r = run_program(ORVANE_BINARY, {"auth", "login", "--base-url", "ftp://x/"},
                                {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: invalid base URL ftp://x: scheme ftp is not http or https\n");
  EXPECT_TRUE(yt.journal().empty());
}

// The REST client's events follow -v as the program's own do: its retry
// lines, at debug, come with -vv and up, unless LOG_FILTER says otherwise.
TEST_F(EndToEndTest, RetryLinesComeWithTwoVerbositySwitches) {
  yt.on("GET", "/api/issues", Reply::error(500));
  struct Case {
    std::vector<std::string> switches;
    const char* log_filter;  // nullptr: unset
    std::size_t retries;     // lines shown
  } cases[] = {
      {{"-vv"}, nullptr, 2}, {{"-vvv"}, nullptr, 2}, {{"-v"}, nullptr, 0}, {{}, nullptr, 0}, {{"-vv"}, "warn", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.switches, " "), c.log_filter ? c.log_filter : ""));
    std::vector<std::string> args = {"--config", config_path()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back("list");
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}};
    if (c.log_filter) env["LOG_FILTER"] = c.log_filter;
    ProgramResult r = run_program(ORVANE_BINARY, args, env);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("HTTP 500 from " + yt.base_url() + "/api/issues?"));
    std::size_t shown = 0;
    for (std::size_t at = r.err.find("retrying GET"); at != std::string::npos; at = r.err.find("retrying GET", at + 1))
      ++shown;
    EXPECT_EQ(shown, c.retries) << r.err;
  }
}

// A form posted to the hosted service: the reply's status and body, and the
// session cookie it set.
struct FormReply {
  long status = 0;
  std::string body;
  std::string cookie;
};

FormReply post_form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                    const std::string& cookie = "") {
  FormReply reply;
  CURL* easy = curl_easy_init();
  std::string form;
  for (const auto& [name, value] : fields) {
    char* escaped = curl_easy_escape(easy, value.data(), static_cast<int>(value.size()));
    form += fmt::format("{}{}={}", form.empty() ? "" : "&", name, escaped);
    curl_free(escaped);
  }
  using Sink = size_t (*)(char*, size_t, size_t, void*);
  Sink to_body = [](char* data, size_t, size_t n, void* out) {
    static_cast<FormReply*>(out)->body.append(data, n);
    return n;
  };
  Sink to_cookie = [](char* data, size_t, size_t n, void* out) {
    const std::string line(data, n);
    constexpr std::string_view kName = "set-cookie: orvane_web_session=";
    if (line.size() > kName.size() && text::ascii_lower(line.substr(0, kName.size())) == kName)
      static_cast<FormReply*>(out)->cookie = line.substr(12, line.find(';') - 12);
    return n;
  };
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, form.c_str());
  if (!cookie.empty()) curl_easy_setopt(easy, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, to_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, to_cookie);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &reply);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 120L);  // a hang-catcher: signing up hashes a password
  if (curl_easy_perform(easy) == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(easy);
  return reply;
}

// The CA bundle this libcurl was built to use, when its CA folder is the
// bundle's own folder (or none), as on Debian.
std::optional<std::filesystem::path> system_ca_bundle() {
  CURL* easy = curl_easy_init();
  char* bundle = nullptr;
  char* folder = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
  std::optional<std::filesystem::path> found;
  if (bundle && (!folder || std::filesystem::path(bundle).parent_path() == std::filesystem::path(folder)))
    found = bundle;
  curl_easy_cleanup(easy);
  return found;
}

// `mcp serve` whose system CA bundle turns unreadable while it runs: the read
// at its next connection to YouTrack fails, and says so on standard error
// with -v, as the documented unit runs it, and without. The program runs in a
// mount namespace of its own, with a folder of the test over the system's CA
// folder.
TEST(ServeEndToEnd, AFailedReadOfTheSystemStoreIsLogged) {
  const auto system_bundle = system_ca_bundle();
  if (!system_bundle) GTEST_SKIP() << "libcurl's CA folder is not its CA bundle's";
  if (run_program("/usr/bin/unshare", {"--mount", "true"}).status != 0)
    GTEST_SKIP() << "no mount namespace of its own for the program (needs root)";
  const TestCa ca = TestCa::create("orvane serve CA");
  FakeYouTrack::Options yt_options;
  yt_options.tls = ca.issue({"127.0.0.1"});
  FakeYouTrack yt(std::move(yt_options));
  yt.on("GET", "/api/users/me", Reply::json(R"({"login":"ann","name":"Ann"})"));
  struct Case {
    std::vector<std::string> switches;
    const char* log_filter;  // nullptr: unset
    bool shown;
  } cases[] = {
      {{"-v"}, nullptr, true},
      {{}, nullptr, true},
      {{"-v"}, "orvane_web=info,orvane_mcp=info", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", fmt::join(c.switches, " "), c.log_filter ? c.log_filter : ""));
    TempHome dir;
    const std::filesystem::path certs = dir.path() / "certs";
    std::filesystem::create_directories(certs);
    auto set_bundle = [&](const std::string& pem) {
      const std::filesystem::path next = certs / "next";
      std::ofstream(next) << pem;
      std::filesystem::rename(next, certs / system_bundle->filename());
    };
    set_bundle(ca.certificate_pem());

    const std::uint16_t port = free_port();
    ASSERT_NE(port, 0);
    const std::string base = fmt::format("http://127.0.0.1:{}", port);
    std::map<std::string, std::string> env = hosted_service_env(dir.path());
    if (c.log_filter) env["LOG_FILTER"] = c.log_filter;
    std::vector<std::string> args = {"--mount", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && shift && exec \"$@\"",
                                     certs.string(), system_bundle->parent_path().string(), ORVANE_BINARY};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.insert(args.end(), {"mcp", "serve", "--public-base-url", base, "--bind-addr",
                             fmt::format("127.0.0.1:{}", port), "--database-url",
                             "sqlite://" + (dir.path() / "state.db").string(), "--upstream-allow", "127.0.0.0/8"});
    RunningProgram program("/usr/bin/unshare", args, env);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(eventually([&] { return post_form(base + "/healthz", {}).status != 0; })) << program.err();

    const FormReply signed_up = post_form(
        base + "/signup",
        {{"email", "ann@example.com"}, {"password", "a long password 1"}, {"password_confirm", "a long password 1"}});
    ASSERT_FALSE(signed_up.cookie.empty()) << signed_up.status << signed_up.body << program.err();
    const FormReply bound = post_form(
        base + "/instance", {{"base_url", yt.base_url()}, {"token", std::string(FakeYouTrack::kToken)}}, signed_up.cookie);
    EXPECT_THAT(bound.body, HasSubstr("Saved and connected as")) << program.err();

    set_bundle("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    const FormReply tested = post_form(base + "/instance/test", {}, signed_up.cookie);
    EXPECT_EQ(tested.status, 200);
    EXPECT_THAT(tested.body, Not(HasSubstr("Connected as")));

    const ProgramResult ended = program.stop(SIGTERM);
    EXPECT_EQ(yt.journal().size(), 1u);  // only the first test reached YouTrack
    yt.clear_journal();
    bool warned = false;
    std::istringstream lines(ended.err);
    for (std::string line; std::getline(lines, line);)
      warned = warned || (line.find("WARN") != std::string::npos &&
                          line.find("reading the system's certificates again failed") != std::string::npos &&
                          line.find("cannot read the CA bundle " + system_bundle->string()) != std::string::npos);
    EXPECT_EQ(warned, c.shown) << ended.err;
  }
}

}  // namespace
}  // namespace orvane::testing
