// Waiting for something another thread or process brings about, where no
// signal of it reaches the test: the condition is checked every millisecond
// until it holds or the limit passes. The limit only catches a hang, so it
// is long enough for a busy machine.
#pragma once

#include <chrono>
#include <thread>

namespace orvane::testing {

// True once `done()` holds; false when it still does not after `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvane::testing
