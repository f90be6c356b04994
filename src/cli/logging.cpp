/*
 * Reads the logging variables from the environment and combines them with the command's flags into
 * a filter and a layout, which init_tracing() installs.
 */
#include "cli/logging.h"

#include "base/log.h"

namespace orvane::cli {

LogSetup log_setup(std::uint8_t verbose, bool mcp, const Environment& env, bool err_is_terminal, bool hosted) {
  auto filter_text = env.get("LOG_FILTER");
  auto format_text = env.get("LOG_FORMAT");
  auto no_color = env.get("NO_COLOR");
  // The views point into the optionals above, so those must live until both calls are done. Taking
  // `s` by value would leave a view of a dead copy.
  auto view = [](const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  };
  return {log::Filter::from_env_or_verbosity(view(filter_text), verbose, mcp, hosted),
          log::format_from_env(view(format_text), view(no_color), err_is_terminal)};
}

bool init_tracing(std::uint8_t verbose, bool mcp, bool hosted, const Environment& env, bool err_is_terminal) {
  LogSetup setup = log_setup(verbose, mcp, env, err_is_terminal, hosted);
  return log::install(std::move(setup.filter), setup.format, log::stderr_sink());
}

}  // namespace orvane::cli
