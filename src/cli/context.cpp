/*
 * Supplies commands with their surroundings: output, configuration, client, clock and terminal
 * facts. process_context fills a Context from the real process, and the methods work from its
 * members, except that quiet and dry_run ask the runtime flags. The configuration path, instance
 * and grammar are left at their defaults there, to be set before a command runs.
 */
#include "cli/context.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "cli/runtime.h"
#include "config_store/config.h"

namespace orvane::cli {
namespace {

constexpr std::size_t kDefaultWidth = 80;

std::size_t terminal_width(const Environment& env) {
  winsize ws{};
  // A successful call can still report zero columns, so that case also goes on to COLUMNS.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (auto cols = env.get("COLUMNS")) {
    std::size_t n = 0;
    auto [p, ec] = std::from_chars(cols->data(), cols->data() + cols->size(), n);
    // The whole text must be a positive number: "120" gives 120, while "120x", "0" and an
    // overflowing value give the default of 80.
    if (ec == std::errc() && p == cols->data() + cols->size() && n > 0) return n;
  }
  return kDefaultWidth;
}

}  // namespace

void Context::report(bool as_json, const json::Json& envelope, std::string_view sentence) {
  if (as_json) {
    out << json::pretty(envelope) << '\n';
  } else if (!quiet()) {
    out << sentence << '\n';
  }
}

instances::Environment Context::store_environment() const {
  std::optional<std::filesystem::path> xdg;
  if (auto value = env.get("XDG_CONFIG_HOME")) xdg = std::move(*value);
  return {.home = home, .xdg_config_home = std::move(xdg), .instance = env.get("ORVANE_CLI_INSTANCE")};
}

Result<config::ActiveConfig> Context::active_config() const {
  return config::Config::load_active(config_path, instance ? std::optional<std::string_view>(*instance) : std::nullopt,
                                     store_environment());
}

Result<std::reference_wrapper<const client::Client>> Context::client(const config::Config& active) {
  return clients.get(active, make_client);
}

bool Context::quiet() const { return runtime::is_quiet(); }
bool Context::dry_run() const { return runtime::is_dry_run(); }

std::chrono::system_clock::time_point Context::now() const {
  // Calling an empty std::function throws, so a context built without a clock falls back to the
  // system's.
  return clock ? clock() : std::chrono::system_clock::now();
}

std::optional<std::size_t> Context::table_width() const {
  if (!out_is_terminal) return std::nullopt;
  return width;
}

// Each stream is judged by itself, so redirecting standard output leaves colour on a terminal's
// standard error.
bool Context::colour_out() const { return out_is_terminal && !env.is_set_non_empty("NO_COLOR"); }
bool Context::colour_err() const { return err_is_terminal && !env.is_set_non_empty("NO_COLOR"); }

Context process_context(AsyncRuntime* runtime) {
  Environment env = Environment::process();
  bool out_tty = ::isatty(STDOUT_FILENO) == 1;
  return Context{
      .out = std::cout,
      .err = std::cerr,
      .in = std::cin,
      .out_is_terminal = out_tty,
      .err_is_terminal = ::isatty(STDERR_FILENO) == 1,
      .in_is_terminal = ::isatty(STDIN_FILENO) == 1,
      .width = out_tty ? terminal_width(env) : kDefaultWidth,
      .clock = [] { return std::chrono::system_clock::now(); },
      .env = env,
      .home = env.get("HOME"),
      .runtime = runtime,
  };
}

}  // namespace orvane::cli
