#include "web/http/sweep.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "web/db/oauth.h"

namespace orvane::web::sweep {

struct SweepTask::State {
  std::mutex mutex;
  std::condition_variable wake;
  bool cancelled = false;
  std::thread thread;
};

SweepTask::~SweepTask() { cancel(); }

void SweepTask::cancel() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
  }
  state_->wake.notify_all();
  // A pass in progress ends first, so nothing touches the database afterwards.
  if (state_->thread.joinable()) state_->thread.join();
  state_.reset();
}

SweepTask spawn_sweep_task(db::Pool pool, std::chrono::milliseconds period) {
  auto state = std::make_shared<SweepTask::State>();
  // The pass is blocking database work, so it gets its own thread rather than
  // an I/O thread; cancelling joins it. The state outlives the thread.
  state->thread = std::thread([state = state.get(), pool = std::move(pool), period] {
    auto due = std::chrono::steady_clock::now();
    std::unique_lock lock(state->mutex);
    while (true) {
      if (state->wake.wait_until(lock, due, [&] { return state->cancelled; })) return;
      lock.unlock();
      if (auto removed = db::sweep_expired(pool); !removed)
        log::warn(kLogTarget, "db: sweep of expired codes and tokens failed; retrying on the next tick",
                  {{"error", removed.error().to_string()}});
      due += period;
      // A pass longer than the period: the missed tick fires at once.
      lock.lock();
    }
  });
  return SweepTask(std::move(state));
}

}  // namespace orvane::web::sweep
