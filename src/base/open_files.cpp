#include "base/open_files.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace orvane::open_files {

Result<std::uint64_t> raise_to_hard_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return fail(Error(std::strerror(errno)).context("reading the open-file limit"));
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // Refused (a hard limit above what the kernel allows): the soft one stays.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace orvane::open_files
