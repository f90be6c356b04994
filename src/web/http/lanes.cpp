#include "web/http/lanes.h"

#include "base/workers.h"

namespace orvane::web::http {

boost::asio::thread_pool& blocking_pool() {
  // Never destroyed: a part still running when the process ends must not
  // hold its exit.
  static auto* pool = [] {
    return new boost::asio::thread_pool(workers::blocking_pool_size());
  }();
  return *pool;
}

}  // namespace orvane::web::http
