// Gives the heap's free pages back to the system after large calls: freeing
// a tree of millions of small blocks leaves its pages mapped, which neither
// the large-buffer mapping nor the heap's top trimming returns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvane::web::http {

// From any thread. Trims on a thread of its own (started at the first
// request), at most once an interval, so that a burst of calls costs one trim.
class HeapTrimmer {
 public:
  explicit HeapTrimmer(std::chrono::milliseconds interval) : interval_(interval) {}
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // Asks for a trim soon; requests made before it runs are one.
  void request();
  // Trims done so far.
  std::size_t trims() const;

 private:
  void run();

  const std::chrono::milliseconds interval_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool requested_ = false;
  bool stopping_ = false;
  std::size_t trims_ = 0;
  std::thread thread_;
};

}  // namespace orvane::web::http
