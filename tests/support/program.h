// Runs a program as a child process with exactly the given environment,
// feeding it `input` and capturing both output streams.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, when one did
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {{"PATH", "/usr/bin:/bin"}},
                          const std::string& input = "");

// A loopback port that was free a moment ago, for a server program to bind;
// 0 when none could be had.
std::uint16_t free_port();

// What `orvane mcp serve` is started with: PATH, `home` as HOME, NO_COLOR,
// and its master and session keys (of 32 "m" and 32 "s" bytes).
std::map<std::string, std::string> hosted_service_env(const std::filesystem::path& home);

// One run of a program, as run_program takes it.
struct ProgramRun {
  std::string path;
  std::vector<std::string> args;
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  std::string input = "";
};

// Every run, up to `at_once` of them side by side (0: one per core); the
// results in the order of `runs`.
std::vector<ProgramResult> run_programs(const std::vector<ProgramRun>& runs, unsigned at_once = 0);

// Holds `err`, a program's standard error, against the running case: a
// sanitizer's report in it fails the case, and a case that failed anyway
// prints it whole, since the file it came from is about to be removed.
void report_program_errors(const std::string& err);

// A program left running (a server), its output streams going to files that
// can be read while it runs. Dropped while running, it is killed and waited for.
class RunningProgram {
 public:
  RunningProgram(const std::string& path, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& input = "");
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return pid_ > 0; }
  // What it wrote to standard output and standard error so far.
  std::string out() const;
  std::string err() const;
  // Sends signal `number` and returns at once.
  void signal(int number);
  // Sends signal `number`, waits for the exit and collects the output.
  ProgramResult stop(int number);
  // Waits for the exit and collects the output.
  ProgramResult wait();

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

}  // namespace orvane::testing
