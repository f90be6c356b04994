/*
 * Hands out the values of the generated build header as string views and joins three of them into
 * the banner that orvane_command sets as its version.
 */
#include "cli/build_info.h"

#include <fmt/format.h>

#include "orvane_build_info.h"

namespace orvane::cli {

std::string_view package_version() { return ORVANE_BUILD_VERSION; }
std::string_view build_commit() { return ORVANE_BUILD_COMMIT; }
std::string_view build_time() { return ORVANE_BUILD_TIME; }
std::string_view update_base_url() { return ORVANE_BUILD_UPDATE_URL; }
std::string_view update_train_name() { return ORVANE_BUILD_UPDATE_TRAIN; }

std::string version_banner() {
  return fmt::format("{} ({}, built {})", package_version(), build_commit(), build_time());
}

}  // namespace orvane::cli
