// A route of the fake YouTrack that holds each request until `count` of
// them wait at once, then answers them all: calls reach it together only if
// none of them holds up the others, however slow the machine.
//
//   Gathering gathering(64, Reply::json("[]"));
//   yt.on("GET", "/api/slow", gathering.handler());
//   ... 64 calls ...
//   EXPECT_EQ(gathering.most_held(), 64u);
//
// A request still held after `limit` (a hang, never a slow machine) is
// answered 504, and so is every one after it, so that a case whose calls
// never gather fails instead of hanging.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "support/fake_youtrack.h"

namespace orvane::testing {

class Gathering {
 public:
  Gathering(std::size_t count, Reply reply, std::chrono::milliseconds limit = std::chrono::minutes(2))
      : state_(std::make_shared<State>(count, std::move(reply), limit)) {}

  // Shares the state: the fake's threads may still run it after this is gone.
  Handler handler() const {
    return [state = state_](const RecordedRequest&) {
      std::unique_lock lock(state->mutex);
      ++state->held;
      state->most_held = std::max(state->most_held, state->held);
      if (state->held >= state->count) state->gathered = true;
      state->changed.notify_all();
      state->changed.wait_for(lock, state->limit, [&] { return state->gathered || state->gave_up; });
      if (!state->gathered) state->gave_up = true;
      --state->held;
      state->changed.notify_all();
      return state->gathered ? state->reply : Reply::error(504);
    };
  }

  // The most requests held at once so far.
  std::size_t most_held() const {
    std::lock_guard lock(state_->mutex);
    return state_->most_held;
  }

 private:
  struct State {
    State(std::size_t c, Reply r, std::chrono::milliseconds l) : count(c), reply(std::move(r)), limit(l) {}
    const std::size_t count;
    const Reply reply;
    const std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t held = 0;
    std::size_t most_held = 0;
    bool gathered = false;
    bool gave_up = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvane::testing
