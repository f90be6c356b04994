// Runs a program as a child process with exactly the given environment,
// feeding it `input` and capturing both output streams.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env = {{"PATH", "/usr/bin:/bin"}},
                          const std::string& input = "");

}  // namespace orvane::testing
