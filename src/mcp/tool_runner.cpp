#include "mcp/tool_runner.h"

#include "base/workers.h"

namespace orvane::mcp {

boost::asio::thread_pool& tool_pool() {
  // Never destroyed: a call still running when the process ends must not
  // hold its exit.
  static auto* pool = [] {
    return new boost::asio::thread_pool(workers::blocking_pool_size());
  }();
  return *pool;
}

}  // namespace orvane::mcp
