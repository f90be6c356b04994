// The values fixed when the program was built.
#pragma once

#include <string>
#include <string_view>

namespace orvane::cli {

// The package version, e.g. "0.2.2".
std::string_view package_version();
// Twelve lower-case hexadecimal digits, or "unknown" outside a git checkout.
std::string_view build_commit();
// UTC, "YYYY-MM-DDTHH:MM:SSZ": the time of the source built (SOURCE_DATE_EPOCH,
// else the commit time of HEAD), so rebuilding the same tree keeps it.
std::string_view build_time();

// The update channel's base URL,
// "https://{host}/api/packages/{owner}/generic/{package}".
std::string_view update_base_url();
// The release train this build follows: "release", or anything else for latest.
std::string_view update_train_name();

// "0.2.2 (0123456789ab, built 2025-01-02T03:04:05Z)".
std::string version_banner();

}  // namespace orvane::cli
