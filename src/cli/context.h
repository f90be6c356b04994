// What a command needs from the world outside its arguments: the standard
// streams and whether they are terminals, the terminal width, the clock, the
// environment and the home directory, and the global --config and --instance.
// It is the one place the command line reads the process environment. The
// process builds one over the real streams; tests build one over string
// streams and run commands in process.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/environment.h"
#include "base/error.h"
#include "base/json.h"
#include "cli/command_client.h"

namespace orvane::config {
struct Config;
struct ActiveConfig;
}
namespace orvane::grammar {
class Command;
}
namespace orvane::instances {
struct Environment;
}

namespace orvane::cli {

class AsyncRuntime;

// The environment seam (base/environment.h), as commands name it.
using orvane::Environment;

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Context {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool out_is_terminal = false;
  bool err_is_terminal = false;
  bool in_is_terminal = false;
  // Columns of the terminal on standard output (when it is one).
  std::size_t width = 80;
  Clock clock{};
  Environment env{};
  // HOME as the process has it: none when unset, and kept when empty.
  std::optional<std::filesystem::path> home{};
  // The global --config and --instance, their variables already applied.
  std::optional<std::filesystem::path> config_path{};
  std::optional<std::string> instance{};
  // The asynchronous runtime commands await operations on; null where a
  // command needs none (most tests).
  AsyncRuntime* runtime = nullptr;
  // Builds the client of a configuration; tests may put their own here.
  ClientFactory make_client{};
  // The clients client() built, shared by the copies of this context.
  ClientSlot clients{};
  // The whole command line's grammar, for a command that prints it; handed
  // over by dispatch, which knows every command.
  grammar::Command (*grammar)() = nullptr;

  // What the instance store reads: this home, XDG_CONFIG_HOME and
  // ORVANE_CLI_INSTANCE.
  instances::Environment store_environment() const;
  // The configuration named by config_path and instance; the store's errors
  // unchanged.
  Result<config::ActiveConfig> active_config() const;
  // The client of the configuration `active`, built on its first use and
  // kept for the rest of the command; its error unchanged.
  Result<std::reference_wrapper<const client::Client>> client(const config::Config& active);
  // --quiet and --dry-run, as the process recorded them.
  bool quiet() const;
  bool dry_run() const;
  // A command's ending: the envelope as pretty JSON when `as_json`, else the
  // sentence and a newline unless --quiet. The caller lists the envelope's
  // members in the order they print.
  void report(bool as_json, const json::Json& envelope, std::string_view sentence);

  std::chrono::system_clock::time_point now() const;
  // The width tables wrap to: the terminal's, or none when standard output
  // is not a terminal.
  std::optional<std::size_t> table_width() const;
  // Colour on a terminal unless NO_COLOR is set to a non-empty value.
  bool colour_out() const;
  bool colour_err() const;
};

// A context over the process's own streams, terminal and environment.
Context process_context(AsyncRuntime* runtime);

}  // namespace orvane::cli
