// Semantic versions (Semantic Versioning 2.0.0): parsing, the text form and
// the order of precedence, with build metadata as the last tie-break.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers without the "-"; empty: a release
  std::string build;  // dot-separated identifiers without the "+"; empty: none

  // "major.minor.patch", then "-pre" and "+build" when present.
  std::string to_string() const;

  // Precedence: the three numbers, then the pre-release (a pre-release orders
  // below the same version without one), then the build metadata (none
  // orders first). Equal only when every part is the same.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) = default;
};

// The whole text as a version: three numeric parts without leading zeros, an
// optional pre-release and optional build metadata. Anything else, including
// white space around it and numbers beyond 64 bits, gives nothing.
std::optional<Version> parse(std::string_view text);

}  // namespace orvane::semver
