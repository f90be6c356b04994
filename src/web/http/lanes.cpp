#include "web/http/lanes.h"

#include <algorithm>
#include <thread>

namespace orvane::web::http {

boost::asio::thread_pool& blocking_pool() {
  // Never destroyed: a part still running when the process ends must not
  // hold its exit.
  static auto* pool = [] {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return new boost::asio::thread_pool(std::clamp<std::size_t>(2 * cores, 4, 16));
  }();
  return *pool;
}

}  // namespace orvane::web::http
