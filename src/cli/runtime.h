// The two process-wide switches every mutating command honours. They are
// recorded once at start-up, before any command runs, and only read after.
#pragma once

namespace orvane::runtime {

void install(bool quiet, bool dry_run);
bool is_quiet();
bool is_dry_run();

}  // namespace orvane::runtime
