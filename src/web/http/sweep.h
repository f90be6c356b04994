// The background removal of expired codes and tokens and of clients never
// issued a code (db::sweep_expired): one pass at once, then one per period.
#pragma once

#include <chrono>
#include <memory>

#include "web/db/pool.h"

namespace orvane::web::sweep {

inline constexpr std::string_view kLogTarget = "orvane_web::web::sweep";

// Cancels the task when cancelled or released: waits for a pass in progress
// to end, and no further pass starts.
class SweepTask {
 public:
  SweepTask(SweepTask&&) noexcept = default;
  SweepTask& operator=(SweepTask&&) noexcept = default;
  ~SweepTask();
  void cancel();

  struct State;

 private:
  friend SweepTask spawn_sweep_task(db::Pool pool, std::chrono::milliseconds period);
  explicit SweepTask(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// `period` must be above zero. A failed pass is logged and the task waits
// for its next regular tick.
SweepTask spawn_sweep_task(db::Pool pool, std::chrono::milliseconds period);

}  // namespace orvane::web::sweep
