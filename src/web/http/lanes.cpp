#include "web/http/lanes.h"

#include <algorithm>
#include <utility>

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

namespace {

std::size_t body_threads(std::size_t asked) {
  return asked != 0 ? asked : std::clamp<std::size_t>(workers::processor_count() / 4, 1, 4);
}

}  // namespace

BodyLane::BodyLane(std::size_t threads, std::shared_ptr<admission::Ledger> ledger)
    : ledger_(std::move(ledger)), parsing_(body_threads(threads)) {}

BodyLane::~BodyLane() {
  parsing_.join();
  freeing_.join();
}

}  // namespace orvane::web::http
