/*
 * Adds up what ended calls held and, when enough has gathered, wakes one background thread to trim
 * the heap. The mutex is free during the trim, so callers do not wait for it.
 */
#include "web/http/heap_trim.h"

#include <malloc.h>

#include <limits>
#include <utility>

namespace orvane::web::http {

HeapTrimmer::HeapTrimmer(std::chrono::milliseconds interval, Trigger trigger, std::function<void()> trim)
    : interval_(interval), trigger_(trigger), trim_(trim ? std::move(trim) : [] { malloc_trim(0); }) {}

HeapTrimmer::~HeapTrimmer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool HeapTrimmer::ended(std::size_t most, std::size_t still_held) {
  {
    std::lock_guard lock(mutex_);
    // Sticks at the maximum instead of wrapping round to a small sum.
    ended_bytes_ = most > std::numeric_limits<std::size_t>::max() - ended_bytes_ ? std::numeric_limits<std::size_t>::max()
                                                                                 : ended_bytes_ + most;
    const bool due = ended_bytes_ >= trigger_.threshold || (still_held == 0 && ended_bytes_ >= trigger_.idle);
    if (!due) return false;
    ended_bytes_ = 0;
  }
  // Called after the block above has let go of mutex_, which request locks itself.
  request();
  return true;
}

void HeapTrimmer::request() {
  {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  wake_.notify_one();
}

std::size_t HeapTrimmer::trims() const {
  std::lock_guard lock(mutex_);
  return trims_;
}

void HeapTrimmer::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return requested_ || stopping_; });
    if (stopping_) return;
    // Cleared before the trim, so a request made while it runs leads to another.
    requested_ = false;
    lock.unlock();
    trim_();
    lock.lock();
    // The predicate ignores requested_, so only stopping cuts the interval short.
    ++trims_;
    // A burst of requests meanwhile waits for the next one.
    if (wake_.wait_for(lock, interval_, [this] { return stopping_; })) return;
  }
}

}  // namespace orvane::web::http
