// Gives the heap's free pages back to the system after what calls held:
// freeing a tree of millions of small blocks leaves its pages mapped, which
// neither the large-buffer mapping nor the heap's top trimming returns, and
// many calls each of a few MiB leave as many behind as one large call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace orvane::web::http {

// From any thread. Trims on a thread of its own (started at the first
// request), at most once an interval, so that a burst of calls costs one trim.
class HeapTrimmer {
 public:
  // When the calls ended since the last trim held `threshold` together, or
  // `idle` once none holds anything, a trim is due.
  struct Trigger {
    std::size_t threshold;
    std::size_t idle;
  };

  // `trim` gives the free pages back (malloc_trim by default).
  HeapTrimmer(std::chrono::milliseconds interval, Trigger trigger, std::function<void()> trim = {});
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // A call that held at most `most` ended, while the calls still running
  // hold `still_held`; asks for a trim when one is due. Whether it asked.
  bool ended(std::size_t most, std::size_t still_held);
  // Asks for a trim soon; requests made before it runs are one.
  void request();
  // Trims done so far.
  std::size_t trims() const;

 private:
  void run();

  const std::chrono::milliseconds interval_;
  const Trigger trigger_;
  const std::function<void()> trim_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // What the calls ended since the last trim was asked for held.
  std::size_t ended_bytes_ = 0;
  bool requested_ = false;
  bool stopping_ = false;
  std::size_t trims_ = 0;
  std::thread thread_;
};

}  // namespace orvane::web::http
