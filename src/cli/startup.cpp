/*
 * Takes the process from argument words to an exit status. main_task() parses the words into a
 * Cli, sets up logging, stores the quiet and dry-run switches and then dispatches, in that order,
 * since commands read the switches while they run. A stopped parse has its text written and its
 * status returned before logging is installed. finish() turns the outcome into a status and prints
 * a failure with its causes.
 */
#include "cli/startup.h"

#include <ostream>

#include <fmt/format.h>

#include "cli/dispatch.h"
#include "cli/logging.h"
#include "cli/runtime.h"

namespace orvane::cli {
namespace {

constexpr int kFatalStatus = 101;

grammar::ParseSettings parse_settings(const Context& ctx) {
  grammar::ParseSettings s;
  // Holds ctx.env by reference, so the settings must not outlive `ctx`.
  s.env = [&env = ctx.env](std::string_view name) { return env.get(name); };
  s.out = {ctx.colour_out(), ctx.out_is_terminal ? ctx.width : 0};
  s.err = {ctx.colour_err(), ctx.err_is_terminal ? ctx.width : 0};
  return s;
}

// `message` with its later lines indented by `indent` blanks.
std::string hang(std::string_view message, std::size_t indent) {
  std::string out;
  std::string pad(indent, ' ');
  for (char c : message) {
    out += c;
    if (c == '\n') out += pad;
  }
  return out;
}

bool runs_hosted_service(const Commands& command) {
  const auto* mcp = std::get_if<McpCommands>(&command);
  return mcp && std::holds_alternative<McpServeArgs>(*mcp);
}

}  // namespace

std::expected<Cli, grammar::ParseExit> parse_command_line(std::span<const std::string> args, const Context& ctx) {
  grammar::Command root = orvane_command();
  grammar::ParseSettings settings = parse_settings(ctx);
  auto matches = grammar::parse(root, args, settings);
  if (!matches) return std::unexpected(std::move(matches).error());
  // Words that fit the grammar can still fail here; the failure then leaves as a ParseExit, just
  // as a parse error does.
  auto cli = grammar::from_matches<Cli>(root, *matches);
  if (!cli) return std::unexpected(grammar::usage_error(root, cli.error().to_string(), settings));
  return std::move(*cli);
}

TaskOutcome main_task(std::span<const std::string> args, Context& ctx, const StartupOptions& options) {
  auto cli = parse_command_line(args, ctx);
  if (!cli) {
    std::ostream& stream = cli.error().to_stdout ? ctx.out : ctx.err;
    stream << cli.error().text;
    stream.flush();
    return cli.error().status;
  }
  if (options.install_logging && !init_tracing(cli->verbose, command_name(cli->command) == "mcp",
                                                runs_hosted_service(cli->command), ctx.env, ctx.err_is_terminal)) {
    ctx.err << "Unable to install global subscriber\n";
    return kFatalStatus;
  }
  runtime::install(cli->quiet, cli->dry_run);
  return commands::dispatch(std::move(*cli), ctx);
}

std::string error_report(const Error& error) {
  std::string out = "Error: " + error.message() + "\n";
  // A cause that the line above already holds (a message given over its own
  // cause) says nothing new.
  std::vector<std::string> causes;
  // Points at the last text kept, and is set again after each emplace_back(), which may move the
  // strings. Under the message "open x: denied", the cause "denied" is dropped.
  const std::string* above = &error.message();
  for (const std::string& cause : error.causes()) {
    if (above->find(cause) != std::string::npos) continue;
    above = &causes.emplace_back(cause);
  }
  if (causes.empty()) return out;
  out += "\nCaused by:\n";
  if (causes.size() == 1) return out + "    " + hang(causes.front(), 4) + "\n";
  // The number column, a five-wide number with a colon and a blank, takes seven places, so later
  // lines of a cause are indented by seven.
  for (std::size_t i = 0; i < causes.size(); ++i) out += fmt::format("{:>5}: {}\n", i, hang(causes[i], 7));
  return out;
}

int finish(TaskOutcome outcome, std::ostream& err) {
  // An int outcome is passed on with nothing printed; a failed Status is reported and gives 1.
  if (const int* status = std::get_if<int>(&outcome)) return *status;
  const Status& result = std::get<Status>(outcome);
  if (result) return 0;
  err << error_report(result.error());
  err.flush();
  return 1;
}

int run(std::span<const std::string> args, Context& ctx, const StartupOptions& options) {
  return finish(main_task(args, ctx, options), ctx.err);
}

}  // namespace orvane::cli
