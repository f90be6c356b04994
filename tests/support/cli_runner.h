// Runs the whole command line in process: parse, dispatch, report, with the
// standard streams captured and a fixed environment.
//
//   CliRunner cli({{"ORVANE_CLI_INSTANCE", "work"}});
//   auto r = cli.run({"completions", "bash"});
//   EXPECT_EQ(r.status, 0);
//   EXPECT_THAT(r.out, HasSubstr("complete -F"));
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"

namespace orvane::testing {

struct CliResult {
  int status = 0;
  std::string out;
  std::string err;
};

class CliRunner {
 public:
  explicit CliRunner(std::map<std::string, std::string> env = {});

  // Pretend standard output (and standard error) is a terminal this wide.
  CliRunner& terminal(std::size_t width);
  CliRunner& home(std::filesystem::path dir);
  CliRunner& input(std::string text);
  // Pretend standard input is a terminal (its echo is left alone).
  CliRunner& input_terminal();
  CliRunner& now(std::chrono::system_clock::time_point at);

  // `args` without the program name. Logging is not installed.
  CliResult run(const std::vector<std::string>& args) const;

 private:
  std::map<std::string, std::string> env_;
  bool terminal_ = false;
  std::size_t width_ = 80;
  std::optional<std::filesystem::path> home_;
  std::string input_;
  bool input_terminal_ = false;
  std::optional<std::chrono::system_clock::time_point> now_;
};

}  // namespace orvane::testing
