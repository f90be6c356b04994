// The process's asynchronous runtime: one I/O context served by one thread
// per processor. The main thread does not serve it; it blocks on the main
// task instead (see block_on.h).
#pragma once

#include <memory>
#include <thread>
#include <vector>

#include "base/error.h"

namespace boost::asio {
class io_context;
}

namespace orvane::cli {

class AsyncRuntime {
 public:
  // Starts `threads` workers (0: one per available processor).
  static Result<std::unique_ptr<AsyncRuntime>> start(unsigned threads = 0);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context& io();
  // Lets the workers finish what is queued and joins them; idempotent.
  void shutdown();

 private:
  struct State;
  explicit AsyncRuntime(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::cli
