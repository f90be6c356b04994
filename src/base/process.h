// Running a program as a child process and capturing what it prints.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvane::process {

struct Captured {
  bool success = false;  // exited with status 0
  std::string status;    // "exit status: 3", "signal: 9"
  std::string out;       // standard output, as bytes
  std::string err;       // standard error, as bytes
};

// Starts `program` (a path, not searched in PATH) with `args` and the
// process's environment, standard input closed, and waits for its end. Fails
// only when it cannot be started; the error is the system's reason.
Result<Captured> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace orvane::process
