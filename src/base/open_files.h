// How many files (sockets included) the process may have open at once.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace orvane::open_files {

// Raises the soft limit on open files to the hard one, as a server that
// holds a socket per client must: the soft limit most systems start a
// process with (1,024) is below what its bounds let clients hold, and the
// hard one usually far above (524,288 under Debian 12's systemd). Returns
// the soft limit in force afterwards; fails with the system's reason when
// the limit cannot be read.
Result<std::uint64_t> raise_to_hard_limit();

// Whether `error` (an errno) says the process or the system has no file
// descriptor left: EMFILE or ENFILE.
bool exhausted(int error);

// EMFILE or ENFILE when the process cannot open a descriptor now, else 0:
// for a failure whose own errno is lost.
int exhausted_now();

// What a connection that could not be opened for `error`, one of those, says:
// the limit reached, rather than a server that could not be reached.
std::string exhausted_text(int error);

}  // namespace orvane::open_files
