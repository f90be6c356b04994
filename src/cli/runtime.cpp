#include "cli/runtime.h"

#include <atomic>

namespace orvane::runtime {
namespace {

// Written before the dispatcher starts and never changed afterwards, so
// relaxed ordering is enough.
std::atomic<bool> QUIET{false};
std::atomic<bool> DRY_RUN{false};

}  // namespace

void install(bool quiet, bool dry_run) {
  QUIET.store(quiet, std::memory_order_relaxed);
  DRY_RUN.store(dry_run, std::memory_order_relaxed);
}

bool is_quiet() { return QUIET.load(std::memory_order_relaxed); }
bool is_dry_run() { return DRY_RUN.load(std::memory_order_relaxed); }

}  // namespace orvane::runtime
