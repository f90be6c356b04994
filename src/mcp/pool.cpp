/*
 * Runs blocking tasks on an Asio thread pool kept behind a private state type, so the header needs
 * no Asio.
 */
#include "mcp/pool.h"

#include <algorithm>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace orvane::mcp {
namespace {

std::size_t default_threads() {
  // hardware_concurrency() may give 0 when the count is unknown; that counts as one core, so 2 is
  // raised to 4, while 12 cores give 24, cut to 16.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(2 * cores, 4, 16);
}

}  // namespace

struct BlockingPool::State {
  explicit State(std::size_t threads) : pool(threads) {}
  boost::asio::thread_pool pool;
};

BlockingPool::BlockingPool(std::size_t threads)
    : state_(std::make_unique<State>(threads == 0 ? default_threads() : threads)) {}

BlockingPool::~BlockingPool() { state_->pool.join(); }

void BlockingPool::post(std::function<void()> task) { boost::asio::post(state_->pool, std::move(task)); }

}  // namespace orvane::mcp
