/*
 * Runs the command line inside the test process against a context built from preset values, and
 * returns its status and captured output. The setters store a value and return the runner, so they
 * are chained before run(). Each run() makes fresh streams and changes nothing in the runner, so
 * one runner can serve several runs.
 */
#include "support/cli_runner.h"

#include <sstream>

#include "cli/startup.h"
#include "support/client_options.h"

namespace orvane::testing {

CliRunner::CliRunner(std::map<std::string, std::string> env) : env_(std::move(env)) {}

CliRunner& CliRunner::terminal(std::size_t width) {
  terminal_ = true;
  width_ = width;
  return *this;
}

CliRunner& CliRunner::home(std::filesystem::path dir) {
  home_ = std::move(dir);
  return *this;
}

CliRunner& CliRunner::input(std::string text) {
  input_ = std::move(text);
  return *this;
}

CliRunner& CliRunner::input_terminal() {
  input_terminal_ = true;
  return *this;
}

CliRunner& CliRunner::now(std::chrono::system_clock::time_point at) {
  now_ = at;
  return *this;
}

CliResult CliRunner::run(const std::vector<std::string>& args) const {
  std::ostringstream out, err;
  std::istringstream in(input_);
  // Copied so that the clock holds the time itself, not the runner; without now() it reads the
  // real time.
  auto fixed_now = now_;
  cli::Context ctx{
      .out = out,
      .err = err,
      .in = in,
      .out_is_terminal = terminal_,
      .err_is_terminal = terminal_,
      .in_is_terminal = input_terminal_,
      .width = width_,
      .clock = [fixed_now] { return fixed_now ? *fixed_now : std::chrono::system_clock::now(); },
      .env = cli::Environment::fixed(env_),
      .home = home_,
      .runtime = nullptr,
      .make_client = [](const config::Config& active) { return cli::client_from_config(active, kNoRetryPauses); },
  };
  CliResult r;
  r.status = cli::run(args, ctx, {.install_logging = false});
  r.out = out.str();
  r.err = err.str();
  return r;
}

}  // namespace orvane::testing
