/*
 * Runs programs with posix_spawn, their standard streams bound to files in a fresh temporary
 * directory, so output can be read while the child runs and no pipe has to be drained. The
 * constructor spawns, wait() reaps the child and turns its raw status into a result, and the
 * destructor kills a child not yet reaped and removes the directory. `pid_` carries the state:
 * positive while there is a child to signal or reap, otherwise -1. run_program is one such round,
 * and run_programs shares many among threads.
 */
#include "support/program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace orvane::testing {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// Binding with port 0 makes the kernel choose a free port, which getsockname reads back. The
// socket is closed again so that the server under test can bind the port itself.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

std::map<std::string, std::string> hosted_service_env(const std::filesystem::path& home) {
  return {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"NO_COLOR", "1"},
      {"ORVANE_MCP_MASTER_KEY", "bW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW1tbW0="},
      {"ORVANE_MCP_SESSION_KEY", "c3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3Nzc3M="},
  };
}

RunningProgram::RunningProgram(const std::string& path, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& input) {
  std::string dir_template = (std::filesystem::temp_directory_path() / "orvane-run-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure `dir_` stays empty and `pid_` -1, so started()
  // is false and wait() returns a default result at once.
  if (mkdtemp(dir_template.data()) == nullptr) return;
  dir_ = dir_template;
  // The temporary stream closes at the end of this statement, so the input is on disk before the
  // child opens it.
  std::ofstream(dir_ / "in", std::ios::binary) << input;

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, (dir_ / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Holds pointers into `argv_text`, so it is filled only once that vector has stopped growing; a
  // reallocation would leave them dangling. `envp` depends on `env_text` in the same way.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &files, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&files);
}

void report_program_errors(const std::string& err) {
  for (const char* report : {"WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                             "runtime error: "}) {
    if (err.find(report) != std::string::npos) {
      ADD_FAILURE() << "the program reported a sanitizer finding; its standard error:\n" << err;
      return;
    }
  }
  if (::testing::Test::HasFailure()) std::cerr << "the program's standard error:\n" << err << std::endl;
}

RunningProgram::~RunningProgram() {
  // Must come before the directory is removed, because stop() reads the output files. A program
  // already waited for is not reported here: its caller has the result.
  if (pid_ > 0) report_program_errors(stop(SIGKILL).err);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string RunningProgram::out() const { return read_all(dir_ / "out"); }
std::string RunningProgram::err() const { return read_all(dir_ / "err"); }

void RunningProgram::signal(int number) {
  // The guard matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, number);
}

ProgramResult RunningProgram::stop(int number) {
  signal(number);
  return wait();
}

ProgramResult RunningProgram::wait() {
  ProgramResult result;
  if (pid_ <= 0) return result;
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  // A reaped pid may be reused by the system, so it is forgotten here; a second wait() then
  // returns a default result.
  pid_ = -1;
  // An exit with code 3 gives status 3 and signal 0; a death by SIGKILL gives status -1 and signal
  // 9.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  result.out = read_all(dir_ / "out");
  result.err = read_all(dir_ / "err");
  return result;
}

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env, const std::string& input) {
  RunningProgram program(path, args, env, input);
  return program.wait();
}

std::vector<ProgramResult> run_programs(const std::vector<ProgramRun>& runs, unsigned at_once) {
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  if (at_once == 0) at_once = std::max(1u, std::thread::hardware_concurrency());
  std::vector<ProgramResult> results(runs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> runners;
  for (unsigned i = 0; i < std::min<std::size_t>(at_once, runs.size()); ++i)
    runners.emplace_back([&] {
      // The atomic increment gives each index to one thread, so the threads write different
      // elements of `results`, sized beforehand, without a lock. With 10 runs and 4 threads,
      // whichever thread is free takes the next index until `next` passes 9.
      for (std::size_t n; (n = next++) < runs.size();)
        results[n] = run_program(runs[n].path, runs[n].args, runs[n].env, runs[n].input);
    });
  for (auto& runner : runners) runner.join();
  return results;
}

}  // namespace orvane::testing
