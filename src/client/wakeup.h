// What wakes a call waiting for its turn (engine::pause_until_woken), from
// any thread. Apart from engine.h, which brings curl.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace orvane::client::engine {

// Ends a pause_until_woken from any thread; a wake while no pause waits ends
// the next one at once, so that none is lost.
class Wakeup {
 public:
  void wake();
  // For the engine's pause: `cut` ends the pause now waiting, run by wake
  // (at once when a wake came first); unhang once it has ended.
  void hang(std::function<void()> cut);
  void unhang();

 private:
  friend void pause_until_woken(std::chrono::milliseconds d, Wakeup& wakeup);
  std::mutex mutex_;
  std::condition_variable woken_cv_;  // a pause outside a coroutine
  bool woken_ = false;
  std::function<void()> cut_;  // the waiting coroutine's, on its loop
};

// Waits `d`, suspending the running coroutine when there is one; a
// cancellation of the running call, or a wake of `wakeup`, ends it early.
void pause_until_woken(std::chrono::milliseconds d, Wakeup& wakeup);

}  // namespace orvane::client::engine
