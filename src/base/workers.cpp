/*
 * Sizes thread pools from the hardware thread count, which the standard library may give as 0 when
 * it is unknown.
 */
#include "base/workers.h"

#include <algorithm>
#include <thread>

namespace orvane::workers {

std::size_t processor_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// 1 processor gives 4 threads, 6 give 12, and 12 give 16.
std::size_t blocking_pool_size(std::size_t processors) { return std::clamp<std::size_t>(2 * processors, 4, 16); }

}  // namespace orvane::workers
