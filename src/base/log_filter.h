// Which events are written: comma-separated directives, each "target=level",
// a bare level (the default for every target) or a bare target (every level).
// A target directive covers the target itself and the targets below it on
// "::" boundaries, so "orvane" covers "orvane::cli" but never "orvane_client".
// The most specific matching directive decides; a target that no directive
// matches falls back to the bare level, and without one it is silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/log_record.h"

namespace orvane::log {

// The targets that the command line's built filter names.
inline constexpr std::string_view kCliTarget = "orvane";
inline constexpr std::string_view kMcpTarget = "orvane_mcp";
inline constexpr std::string_view kHttpTraceTarget = "http_trace";
// The REST client's events (a failed read of the system's certificates, each
// retried request), at the program's own level.
inline constexpr std::string_view kClientTarget = "orvane_client";
// The hosted service's own events, named only when `hosted` and -v is given.
inline constexpr std::string_view kWebTarget = "orvane_web";

class Filter {
 public:
  // A filter that enables nothing.
  Filter() = default;

  // Fails on an unknown level word, a malformed target or a text without any directive.
  static Result<Filter> parse(std::string_view directives);

  // The command line's filter for `verbose` occurrences of -v: the three targets
  // at warn, info, debug or trace; `mcp` without -v keeps the program's own
  // target at warn and raises the other two to info. The REST client's target
  // follows at the program's own level. `hosted` (the hosted service runs)
  // adds the service's target at the level of -v when given.
  static std::string verbosity_directives(std::uint8_t verbose, bool mcp, bool hosted = false);

  // LOG_FILTER's value when it parses, otherwise the verbosity filter.
  static Filter from_env_or_verbosity(std::optional<std::string_view> log_filter, std::uint8_t verbose,
                                      bool mcp, bool hosted = false);

  bool enabled(std::string_view target, Level level) const;

  // The directives in a canonical form ("orvane=info,orvane_mcp=info").
  std::string to_string() const;

 private:
  struct Directive {
    std::string target;            // empty: the default for every target
    std::optional<Level> maximum;  // nullopt: off
  };
  std::vector<Directive> directives_;
};

}  // namespace orvane::log
