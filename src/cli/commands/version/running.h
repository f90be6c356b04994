// The running executable, as `version check` and `version update` compare
// and replace it.
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace orvane::commands::version {

// The banner formatted from the build-time values.
std::string running_banner();

// The path of the running executable as the system reports it.
Result<std::filesystem::path> current_executable();

}  // namespace orvane::commands::version
