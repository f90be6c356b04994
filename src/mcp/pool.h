// A bounded pool of threads for blocking work (REST calls, writes to a pipe),
// so that no I/O thread of the runtime ever waits on it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "mcp/session.h"

namespace orvane::mcp {

class BlockingPool : public TaskRunner {
 public:
  // `threads` 0: twice the processors, at least 4 and at most 16.
  explicit BlockingPool(std::size_t threads = 0);
  // Runs what is queued to its end, then joins the threads.
  ~BlockingPool() override;
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  void post(std::function<void()> task) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvane::mcp
