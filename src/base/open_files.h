// How many files (sockets included) the process may have open at once.
#pragma once

#include <cstdint>

#include "base/error.h"

namespace orvane::open_files {

// Raises the soft limit on open files to the hard one, as a server that
// holds a socket per client must: the soft limit most systems start a
// process with (1,024) is below what its bounds let clients hold. Returns
// the soft limit in force afterwards; fails with the system's reason when
// the limit cannot be read.
Result<std::uint64_t> raise_to_hard_limit();

}  // namespace orvane::open_files
