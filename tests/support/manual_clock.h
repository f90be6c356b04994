// A clock that moves only when the test says so; copies of its reader follow
// the one clock.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

#include "base/clock.h"

namespace orvane::testing {

template <class Std>
class ManualClock {
 public:
  explicit ManualClock(typename Std::time_point start = Std::now()) : state_(std::make_shared<State>(start)) {}

  std::function<typename Std::time_point()> reader() const {
    return [state = state_] {
      std::lock_guard lock(state->mutex);
      return state->now;
    };
  }
  typename Std::time_point now() const { return reader()(); }
  void advance(typename Std::duration by) {
    std::lock_guard lock(state_->mutex);
    state_->now += by;
  }

 private:
  struct State {
    explicit State(typename Std::time_point start) : now(start) {}
    std::mutex mutex;
    typename Std::time_point now;
  };
  std::shared_ptr<State> state_;
};

using ManualSteadyClock = ManualClock<std::chrono::steady_clock>;
using ManualWallClock = ManualClock<std::chrono::system_clock>;

}  // namespace orvane::testing
