#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvane {

void UniqueFd::reset(int fd) noexcept {
  // errno is kept: callers read it after a failed call that drops an owner.
  if (fd_ >= 0) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(std::error_code(errno, std::generic_category()).message());
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace orvane
