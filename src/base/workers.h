// How many threads the process's pools get from the processors it sees.
#pragma once

#include <cstddef>

namespace orvane::workers {

// The processors this machine reports, at least one.
std::size_t processor_count();

// Threads for a pool of blocking work: two per processor, from 4 to 16.
std::size_t blocking_pool_size(std::size_t processors = processor_count());

}  // namespace orvane::workers
