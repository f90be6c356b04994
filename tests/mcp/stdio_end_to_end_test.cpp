// The built program as an MCP client starts it: input ending before the
// handshake, a client closing after it, and Ctrl-C once serving, even while
// the client reads nothing or as the input ends; and under --dry-run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/unique_fd.h"
#include "support/eventually.h"
#include "support/fake_youtrack.h"
#include "support/program.h"
#include "support/sanitizers.h"
#include "support/temp_home.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"t","version":"1"}}})";

std::map<std::string, std::string> environment(const testing::TempHome& home) {
  return {{"PATH", "/usr/bin:/bin"}, {"HOME", home.path().string()}, {"YOUTRACK_TOKEN", "perm:t"}, {"NO_COLOR", "1"}};
}

const std::vector<std::string> kArgs = {"mcp", "stdio", "--base-url", "http://127.0.0.1:9/"};

TEST(McpStdioProgram, EmptyInputEndsWithTheHintAndStatusOne) {
  testing::TempHome home;
  auto r = testing::run_program(ORVANE_BINARY, kArgs, environment(home), "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("INFO starting orvane-mcp on stdio instance=\"http://127.0.0.1:9/\""));
  EXPECT_THAT(r.err, HasSubstr("ERROR no MCP client is attached to stdin"));
  EXPECT_THAT(r.err, Not(HasSubstr("stdin is a terminal")));
  EXPECT_THAT(r.err, EndsWith("\nError: connection closed: initialize request\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("perm:t")));
}

TEST(McpStdioProgram, ClientClosingAfterTheHandshakeEndsWithStatusZero) {
  testing::TempHome home;
  auto r = testing::run_program(ORVANE_BINARY, kArgs, environment(home),
                                kInit + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  auto answer = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(answer["id"], 1);
  EXPECT_EQ(answer["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

// A password in the base URL shows in no answer, tool error or log line,
// the most verbose included; another scheme is refused at start, naming
// where the base URL comes from.
TEST(McpStdioProgram, NoOutputShowsTheBaseUrlsPassword) {
  testing::TempHome home;
  auto env = environment(home);
  env["LOG_FILTER"] = "trace";
  const std::string at = fmt::format("127.0.0.1:{}/", testing::closed_port());
  const std::string call =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_issue","arguments":{"issue_id":"X-1"}}})";
  auto r = testing::run_program(ORVANE_BINARY, {"-vvv", "mcp", "stdio", "--base-url", "http://u:s3cr3tpw@" + at}, env,
                                kInit + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n" +
                                    call + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ((r.out + r.err).find("s3cr3tpw"), std::string::npos) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(R"("id":2,"error":{"code":-32603,"message":"transport error to http://***@)" + at));
  EXPECT_THAT(r.err, HasSubstr("starting orvane-mcp on stdio instance=\"http://***@" + at + "\""));
  EXPECT_THAT(r.err, HasSubstr("retrying GET url=\"http://***@" + at));
  EXPECT_THAT(r.err, HasSubstr("tool call failed elapsed_ms="));

  auto ftp = testing::run_program(ORVANE_BINARY, {"-vvv", "mcp", "stdio", "--base-url", "ftp://u:s3cr3tpw@" + at}, env,
                                  kInit + "\n");
  EXPECT_EQ(ftp.status, 1);
  EXPECT_EQ(ftp.out, "");
  EXPECT_THAT(ftp.err, EndsWith("Error: the YouTrack base URL (--base-url, YOUTRACK_BASE_URL or the `url` setting) is "
                                "refused\n\nCaused by:\n    invalid base URL ftp://***@" + at +
                                ": scheme ftp is not http or https\n"));
  EXPECT_EQ(ftp.err.find("s3cr3tpw"), std::string::npos) << ftp.err;
}

// The program with its standard input and output on pipes.
class Child {
 public:
  Child(const std::map<std::string, std::string>& env, const std::vector<std::string>& args = kArgs) {
    Pipe in = make_pipe().value();
    Pipe out = make_pipe().value();
    err_path_ = (std::filesystem::temp_directory_path() / ("orvane-mcp-err-" + std::to_string(::getpid()))).string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in.read.get(), 0);
    posix_spawn_file_actions_adddup2(&files, out.write.get(), 1);
    posix_spawn_file_actions_addopen(&files, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&files, in.write.get());
    posix_spawn_file_actions_addclose(&files, out.read.get());
    std::vector<std::string> argv_text{ORVANE_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, ORVANE_BINARY, &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    to_child_ = std::move(in.write);
    from_child_ = std::move(out.read);
  }
  ~Child() {
    to_child_.reset();
    from_child_.reset();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    testing::report_program_errors(err());
    std::filesystem::remove(err_path_);
  }
  void send(const std::string& line) {
    std::string whole = line + "\n";
    ASSERT_EQ(::write(to_child_.get(), whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
  }
  // The next line, or what came of it before the program closed its output
  // or went a minute without writing (a hang, however busy the machine).
  std::string read_line() {
    std::string line;
    char c;
    pollfd p{from_child_.get(), POLLIN, 0};
    while (::poll(&p, 1, 60'000) > 0 && ::read(from_child_.get(), &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Bytes written whole, however many writes the pipe takes.
  void write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(to_child_.get(), bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }
  // The initialize request sent and its answer read.
  void handshake() {
    send(kInit);
    EXPECT_THAT(read_line(), HasSubstr("\"serverInfo\":{\"name\":\"orvane-mcp\""));
  }
  void close_input() { to_child_.reset(); }
  void signal(int number) { ::kill(pid_, number); }
  // The exit status, or -1 when it did not exit within `limit`.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (exited < 0) return -1;
    pollfd p{exited, POLLIN, 0};
    const bool ended = ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    ::close(exited);
    int raw = 0;
    if (!ended || ::waitpid(pid_, &raw, 0) != pid_) return -1;
    waited_ = true;
    killed_by_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // The signal that ended the program (0 when it exited), once waited for.
  int killed_by() const { return killed_by_; }
  // Whether the program has a handler of its own for `number`.
  bool catches(int number) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    return false;
  }
  // The most memory the program has held so far, in KiB (-1 when unknown).
  long peak_memory_kib() const { return status_kib("VmHWM:"); }
  // The memory the program holds now, in KiB (-1 when unknown).
  long memory_kib() const { return status_kib("VmRSS:"); }
  std::string err() const {
    std::ifstream in(err_path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  long status_kib(std::string_view key) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with(key)) return std::stol(line.substr(key.size()));
    return -1;
  }

  pid_t pid_ = -1;
  bool waited_ = false;
  int killed_by_ = 0;
  UniqueFd to_child_;
  UniqueFd from_child_;
  std::string err_path_;
};

// The program past its handshake, reaching a YouTrack that never answers
// who the user is. Each request may wait ten minutes, longer than any case:
// however slow the machine, no call ends through its own time limit, or is
// tried again, before the case has brought the others in.
struct HungYouTrackSession {
  testing::FakeYouTrack yt;
  testing::TempHome home;
  Child child;
  HungYouTrackSession() : child(patient_environment(home), {"mcp", "stdio", "--base-url", yt.base_url()}) {
    yt.on("GET", "/api/users/me", testing::Reply::hang());
    child.handshake();
  }
  std::size_t requests() const { return yt.requests("GET", "/api/users/me").size(); }

 private:
  static std::map<std::string, std::string> patient_environment(const testing::TempHome& home) {
    auto env = environment(home);
    env["YOUTRACK_TOKEN"] = std::string(testing::FakeYouTrack::kToken);
    env["ORVANE_MCP_REQUEST_TIMEOUT_MS"] = "600000";
    return env;
  }
};

// Ctrl-C, and SIGTERM as service managers send it.
TEST(McpStdioProgram, CtrlCAfterTheHandshakeEndsWithStatusZero) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(number);
    testing::TempHome home;
    Child child(environment(home));
    child.handshake();
    child.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(child.read_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
    // The listener is in place before the handshake's answer goes out.
    ASSERT_TRUE(child.catches(number));
    child.signal(number);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_THAT(child.err(), HasSubstr("INFO received shutdown signal, exiting"));
    EXPECT_THAT(child.err(), Not(HasSubstr("Error:")));
  }
}

// A client that starts the program, reads its first answer and stops it at
// once: once the initialize answer can be read, SIGTERM ends the session
// cleanly; before, the signal ends the process as it would any program.
// Many runs, as the signal races the program's own steps after the answer.
TEST(McpStdioProgram, SigtermAsSoonAsTheFirstAnswerIsRead) {
  struct Case {
    const char* name;
    std::string request;
    const char* answer;
    bool clean;
  } cases[] = {
      {"after the initialize answer", kInit, "\"serverInfo\":{\"name\":\"orvane-mcp\"", true},
      {"after a ping before initialize", R"({"jsonrpc":"2.0","id":1,"method":"ping"})", R"("id":1,"result":{})", false},
  };
  constexpr int kRuns = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int clean = 0;
    for (int run = 0; run < kRuns; ++run) {
      testing::TempHome home;
      Child child(environment(home));
      child.send(c.request);
      ASSERT_THAT(child.read_line(), HasSubstr(c.answer));
      child.signal(SIGTERM);
      const int status = child.wait();
      if (c.clean) {
        EXPECT_EQ(status, 0) << "run " << run << ", killed by " << child.killed_by() << "\n" << child.err();
        EXPECT_THAT(child.err(), HasSubstr("INFO received shutdown signal, exiting")) << "run " << run;
        EXPECT_THAT(child.err(), Not(HasSubstr("Error:"))) << "run " << run;
      } else {
        EXPECT_EQ(child.killed_by(), SIGTERM) << "run " << run << "\n" << child.err();
        EXPECT_THAT(child.err(), Not(HasSubstr("received shutdown signal"))) << "run " << run;
      }
      clean += status == 0;
    }
    EXPECT_EQ(clean, c.clean ? kRuns : 0);
  }
}

// A client that stops reading: answers fill the pipe and the writes wait on
// it, yet a signal still ends the program after its grace (1 s; the bound is
// kept loose for a busy machine).
TEST(McpStdioProgram, SignalWithUnreadAnswersStillEndsTheProgram) {
  testing::TempHome home;
  Child child(environment(home));
  child.handshake();
  ASSERT_TRUE(testing::eventually([&] { return child.catches(SIGTERM); }));
  for (int id = 2; id < 202; ++id)
    child.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/list"})");
  child.send(R"({"jsonrpc":"2.0","id":202,"method":"tools/call","params":{"name":"get_current_user"}})");
  const auto signalled = std::chrono::steady_clock::now();
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(), 0) << child.err();
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s);
  EXPECT_THAT(child.err(), HasSubstr("INFO received shutdown signal, exiting"));
}

// At its bounds the program still reads: with 300 calls on a YouTrack that
// never answers (256 running, the others waiting their turn) a ping is
// answered before any call, cancellations drop their calls' connections and
// give their places to waiting calls, and the end of the input ends the
// program after its grace of ten seconds: the 280 calls it cuts, running or
// waiting, each answered that the server stopped, the 20 cancelled ones not
// at all. Uncut, the calls would wait out their ten minutes.
TEST(McpStdioProgram, CallsOnAHungYouTrackLeaveTheInputRead) {
  HungYouTrackSession session;
  auto& yt = session.yt;
  auto& child = session.child;
  for (int id = 2; id < 302; ++id)
    child.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"get_current_user"}})");
  ASSERT_TRUE(testing::eventually([&] { return session.requests() == 256; }, 2min));
  // A ping that waited for a place would come after a call's answer, and
  // none comes before the calls are cut.
  child.send(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  EXPECT_EQ(child.read_line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  EXPECT_EQ(session.requests(), 256u);
  for (int id = 2; id < 22; ++id)
    child.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + std::to_string(id) +
               "}}");
  EXPECT_TRUE(testing::eventually([&] { return yt.abandoned() == 20 && session.requests() == 276; }, 2min))
      << yt.abandoned() << " dropped, " << session.requests() << " sent";
  child.close_input();
  EXPECT_EQ(child.wait(2min), 0) << child.err();
  std::set<int> answered;
  for (std::string line; !(line = child.read_line()).empty();) {
    auto answer = nlohmann::ordered_json::parse(line, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << line;
    EXPECT_EQ(answer["error"]["message"], "the server stopped before the call ended") << line;
    EXPECT_TRUE(answered.insert(answer.value("id", 0)).second) << line;
  }
  EXPECT_EQ(answered.size(), 280u);
  EXPECT_TRUE(answered.empty() || (*answered.begin() == 22 && *answered.rbegin() == 301));
  EXPECT_TRUE(testing::eventually([&] { return yt.abandoned() == 276; })) << yt.abandoned();
}

// A client that cancels every call while it waits its turn, for a long
// session: the program holds nothing for them, none of them ever runs, and
// over 100,000 such calls its memory stays where it was after the first
// 10,000.
TEST(McpStdioProgram, CallsCancelledWhileWaitingLeaveMemoryLevel) {
  HungYouTrackSession session;
  auto& child = session.child;
  auto call = [](int id) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_current_user"}}}})", id);
  };
  std::string running;
  for (int id = 1; id <= 256; ++id) running += call(id) + "\n";
  child.write(running);
  ASSERT_TRUE(testing::eventually([&] { return session.requests() == 256; }, 2min));
  // `count` calls more, each cancelled while it waits; a ping behind them
  // answers once all are read, and before any call.
  int next = 1000;
  auto cancelled_calls = [&](int count) {
    std::string batch;
    for (int i = 0; i < count; ++i, ++next)
      batch += call(next) + "\n" +
               fmt::format(R"({{"jsonrpc":"2.0","method":"notifications/cancelled","params":{{"requestId":{}}}}})",
                           next) + "\n";
    child.write(batch);
    child.send(fmt::format(R"({{"jsonrpc":"2.0","id":"p{}","method":"ping"}})", next));
    EXPECT_EQ(child.read_line(), fmt::format(R"({{"jsonrpc":"2.0","id":"p{}","result":{{}}}})", next));
  };
  // Fewer when sanitized, as each takes longer.
  const int batch = testing::kSanitized ? 1'000 : 10'000;
  const int calls = testing::kSanitized ? 5'000 : 100'000;
  cancelled_calls(batch);
  const long before = child.memory_kib();
  for (int done = 0; done < calls; done += batch) cancelled_calls(batch);
  const long after = child.memory_kib();
  EXPECT_EQ(session.requests(), 256u);
  // A sanitizer's quarantine holds freed memory for a while.
  if (!testing::kSanitized) {
    // 180 bytes a call held would be 18 MB.
    EXPECT_LT(after - before, 3 * 1024) << before << " KiB, then " << after << " KiB";
  }
  // Ended as a client ends it, so that a sanitizer's checks at the exit run.
  ASSERT_TRUE(testing::eventually([&] { return child.catches(SIGTERM); }));
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(2min), 0) << child.err();
}

// A request limit the program cannot read is refused at start, naming it.
TEST(McpStdioProgram, AnUnreadableRequestLimitIsRefused) {
  testing::TempHome home;
  for (const std::string value : {"0", "-5", "ten", "10s", "4294967296"}) {
    SCOPED_TRACE(value);
    auto env = environment(home);
    env["ORVANE_MCP_REQUEST_TIMEOUT_MS"] = value;
    auto r = testing::run_program(ORVANE_BINARY, kArgs, env, kInit + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, EndsWith(fmt::format("Error: ORVANE_MCP_REQUEST_TIMEOUT_MS must be a whole number of "
                                            "milliseconds from 1 to 4294967295, not \"{}\"\n",
                                            value)));
  }
}

// A line far over the bound is dropped as it arrives: refused with its id,
// the next request answered, and the program never holds the line.
TEST(McpStdioProgram, AHundredMegabyteLineIsRefusedUnheld) {
  testing::TempHome home;
  Child child(environment(home));
  child.handshake();
  std::string line = R"({"jsonrpc":"2.0","id":2,"method":"ping","params":{"items":[)";
  line.reserve((100u << 20) + 8);
  while (line.size() < (100u << 20)) line += "1,";
  line += "1]}}";
  child.send(line);
  child.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  EXPECT_EQ(child.read_line(),
            R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid Request: line longer than 4194304 bytes"}})");
  EXPECT_EQ(child.read_line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  // About 26 MB measured: a program that held the line would peak past
  // 100 MB. A sanitizer's shadow memory dwarfs the figure.
  if (!testing::kSanitized) {
    EXPECT_LT(child.peak_memory_kib(), 48 * 1024);
  }
}

// A file sent as Base64 makes a line over the bound, and an MCP client
// writes the id last, after the arguments: the refusal names the bound and
// carries that id, so the client can tell its caller why.
TEST(McpStdioProgram, ALineOverTheBoundIsRefusedWithTheIdWrittenLast) {
  testing::TempHome home;
  Child child(environment(home));
  child.handshake();
  const std::string content(5u << 20, 'Q');
  child.send(fmt::format(R"({{"jsonrpc":"2.0","method":"tools/call","params":{{"name":"add_issue_attachment",)"
                         R"("arguments":{{"issue_id":"P-1","filename":"a.bin","content":"{}"}}}},"id":7}})",
                         content));
  EXPECT_EQ(child.read_line(),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32600,"message":"Invalid Request: line longer than 4194304 bytes"}})");
  child.send(R"({"jsonrpc":"2.0","id":8,"method":"ping"})");
  EXPECT_EQ(child.read_line(), R"({"jsonrpc":"2.0","id":8,"result":{}})");
  child.close_input();
  EXPECT_EQ(child.wait(), 0);
}

// SIGTERM with a call still waiting on YouTrack: the signal cuts the call,
// which is answered that the server stopped, and the program exits 0 rather
// than by the signal. With the input open (after the signal's grace), and as
// the MCP SDKs close: the input ends first, then SIGTERM comes well within
// the end of the input's grace (ten seconds). A second SIGTERM 20 ms after
// the first, during the grace or as the program ends, changes nothing.
TEST(McpStdioProgram, SigtermWithACallWaitingAnswersItAndExitsZero) {
  struct Case {
    const char* name;
    bool input_ends;
    int signals;
  };
  const Case cases[] = {
      {"with the input open", false, 1},
      {"after the end of the input", true, 1},
      {"twice with the input open", false, 2},
      {"twice after the end of the input", true, 2},
  };
  for (const auto& [name, input_ends, signals] : cases) {
    SCOPED_TRACE(name);
    HungYouTrackSession session;
    auto& child = session.child;
    child.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_current_user"}})");
    ASSERT_TRUE(testing::eventually([&] { return session.requests() == 1; }));
    if (input_ends) {
      child.close_input();
      ASSERT_TRUE(testing::eventually(
          [&] { return child.err().find("INFO input ended, waiting for the calls in progress") != std::string::npos; }));
    }
    child.signal(SIGTERM);
    if (signals == 2) {
      std::this_thread::sleep_for(20ms);
      child.signal(SIGTERM);
    }
    EXPECT_EQ(child.wait(), 0) << "killed by " << child.killed_by() << "\n" << child.err();
    EXPECT_EQ(child.read_line(),
              R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"the server stopped before the call ended"}})");
    EXPECT_EQ(child.read_line(), "");
    EXPECT_THAT(child.err(), HasSubstr("INFO received shutdown signal, exiting"));
  }
}

// The program past its handshake with a YouTrack that answers who the user is.
struct AnsweringYouTrackSession {
  testing::FakeYouTrack yt;
  testing::TempHome home;
  Child child;
  explicit AnsweringYouTrackSession(const std::vector<std::string>& before = {})
      : child(environment_of(home), args(before, yt.base_url())) {
    yt.on("GET", "/api/users/me", testing::Reply::json(R"({"id":"1-1","login":"ann","fullName":"Ann"})"));
    child.handshake();
  }
  // The tools/call `id` of `tool` with `arguments`, as one line.
  static std::string call(int id, std::string_view tool, const nlohmann::ordered_json& arguments =
                                                             nlohmann::ordered_json::object()) {
    return nlohmann::ordered_json{{"jsonrpc", "2.0"},
                                  {"id", id},
                                  {"method", "tools/call"},
                                  {"params", {{"name", std::string(tool)}, {"arguments", arguments}}}}
        .dump();
  }

 private:
  static std::map<std::string, std::string> environment_of(const testing::TempHome& home) {
    auto env = environment(home);
    env["YOUTRACK_TOKEN"] = std::string(testing::FakeYouTrack::kToken);
    return env;
  }
  static std::vector<std::string> args(std::vector<std::string> before, const std::string& base_url) {
    for (std::string arg : {"mcp", "stdio", "--base-url"}) before.push_back(arg);
    before.push_back(base_url);
    return before;
  }
};

// `orvane --dry-run mcp stdio`: the write tools answer as the same calls
// with `dry_run: true` do, whatever the call says of it, and YouTrack gets
// no write; a read still reaches it.
TEST(McpStdioProgram, UnderDryRunWriteToolsAnswerAsTheirDryRunAndSendNothing) {
  using nlohmann::ordered_json;
  AnsweringYouTrackSession session({"--dry-run"});
  auto& child = session.child;
  const std::pair<std::string, ordered_json> writes[] = {
      {"add_comment", {{"issue_id", "A-1"}, {"text", "hello"}}},
      {"create_issue", {{"project_short_name", "A"}, {"summary", "new"}}},
      {"update_issue", {{"issue_id", "A-1"}, {"summary", "renamed"}, {"dry_run", false}}},
  };
  int id = 2;
  // The answer to the call, without its id.
  auto answer_to = [&](const std::string& tool, const ordered_json& arguments) {
    child.send(AnsweringYouTrackSession::call(id, tool, arguments));
    ordered_json answer = ordered_json::parse(child.read_line(), nullptr, false);
    if (!answer.is_object()) return answer;
    EXPECT_EQ(answer.value("id", 0), id++) << answer.dump();
    answer.erase("id");
    return answer;
  };
  for (const auto& [tool, arguments] : writes) {
    SCOPED_TRACE(tool);
    ordered_json asked = arguments;
    asked["dry_run"] = true;
    const ordered_json answer = answer_to(tool, arguments);
    EXPECT_EQ(answer, answer_to(tool, asked));
    EXPECT_THAT(answer.dump(), HasSubstr(R"("isError":false)"));
    EXPECT_THAT(answer.dump(), HasSubstr(R"(\"applied\": false)"));
  }
  EXPECT_THAT(answer_to("get_current_user", ordered_json::object()).dump(), HasSubstr(R"(\"ann\")"));
  child.close_input();
  EXPECT_EQ(child.wait(), 0) << child.err();
  EXPECT_TRUE(session.yt.writes().empty());
  EXPECT_EQ(session.yt.journal().size(), 1u);
  EXPECT_THAT(child.err(), HasSubstr("INFO dry run: every write tool answers as it would with `dry_run: true`"));
}

// A client that closes as the MCP SDKs do once its calls are answered: the
// input ends and SIGTERM follows at once. The signal races the end of
// serving, the calls' tasks finishing and the runtime stopping, and must
// find the program holding it all the way to its exit; many runs, so that
// it lands in each of those steps.
TEST(McpStdioProgram, SigtermAsTheInputEndsExitsZero) {
  constexpr int kRuns = 40;
  int clean = 0;
  for (int run = 0; run < kRuns; ++run) {
    AnsweringYouTrackSession session;
    auto& child = session.child;
    std::string calls;
    for (int id = 2; id < 12; ++id) calls += AnsweringYouTrackSession::call(id, "get_current_user") + "\n";
    child.write(calls);
    for (int id = 2; id < 12; ++id) ASSERT_THAT(child.read_line(), HasSubstr(R"(\"ann\")")) << "run " << run;
    child.close_input();
    // At once, or up to 1.75 ms later (the steps after serving took about a
    // millisecond where this was written), so that runs land in each step.
    if (run % 8 != 0) std::this_thread::sleep_for(std::chrono::microseconds(250 * (run % 8)));
    child.signal(SIGTERM);
    const int status = child.wait();
    EXPECT_EQ(status, 0) << "run " << run << ", killed by " << child.killed_by() << "\n" << child.err();
    EXPECT_THAT(child.err(), Not(HasSubstr("Error:"))) << "run " << run;
    clean += status == 0;
  }
  EXPECT_EQ(clean, kRuns);
}

}  // namespace
}  // namespace orvane
