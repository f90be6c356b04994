/*
 * Runs one io_context on a group of threads. The work guard keeps run() from returning while
 * nothing is queued; shutdown drops it, so the workers leave once the remaining work is done and
 * can be joined.
 */
#include "cli/async_runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "base/workers.h"

namespace orvane::cli {

// `io` comes first so that it is destroyed last, after the guard that refers to it.
struct AsyncRuntime::State {
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
  std::vector<std::thread> workers;
};

AsyncRuntime::AsyncRuntime(std::unique_ptr<State> state) : state_(std::move(state)) {}

AsyncRuntime::~AsyncRuntime() { shutdown(); }

Result<std::unique_ptr<AsyncRuntime>> AsyncRuntime::start(unsigned threads) {
  if (threads == 0) threads = static_cast<unsigned>(workers::processor_count());
  auto state = std::make_unique<State>();
  state->guard.emplace(state->io.get_executor());
  std::unique_ptr<AsyncRuntime> rt(new AsyncRuntime(std::move(state)));
  try {
    for (unsigned i = 0; i < threads; ++i)
      rt->state_->workers.emplace_back([io = &rt->state_->io] { io->run(); });
  } catch (const std::system_error& e) {
    // Leaving here destroys `rt`, whose destructor releases the guard and joins the threads
    // already started.
    return fail(fmt::format("starting worker threads: {}", e.what()));
  }
  return rt;
}

boost::asio::io_context& AsyncRuntime::io() { return state_->io; }

// Must not be called from a worker, which would then try to join itself.
void AsyncRuntime::shutdown() {
  if (!state_) return;
  state_->guard.reset();
  for (auto& t : state_->workers)
    if (t.joinable()) t.join();
  state_->workers.clear();
}

}  // namespace orvane::cli
