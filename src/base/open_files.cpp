/*
 * Works with the process's descriptor limit through getrlimit and setrlimit, and tells failures
 * caused by running out of descriptors from other ones. Where an errno was lost, a probe can
 * supply one, and the text for the user depends on which of the two errors it is.
 */
#include "base/open_files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fmt/format.h>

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

bool exhausted(int error) { return error == EMFILE || error == ENFILE; }

int exhausted_now() {
  // Opening this file changes nothing, so a failure speaks of descriptors alone in the two cases
  // tested below; any other errno gives 0.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  const int error = errno;
  return exhausted(error) ? error : 0;
}

std::string exhausted_text(int error) {
  if (error == ENFILE)
    return fmt::format("out of file descriptors: the system's table of open files is full, so no connection could "
                       "be opened ({})",
                       std::strerror(error));
  rlimit limit{};
  // When the limit cannot be read, the number is left out and the sentence still reads whole.
  const std::string allowed = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? fmt::format(" ({})", limit.rlim_cur) : "";
  return fmt::format("out of file descriptors: this process has as many files open as its limit allows{}, so no "
                     "connection could be opened ({})",
                     allowed, std::strerror(error));
}

}  // namespace orvane::open_files
