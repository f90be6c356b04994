#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFdTest, ClosesOnceWhateverPathItsOwnershipTakes) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  const int read_end = pipe->read.get();
  const int write_end = pipe->write.get();
  EXPECT_TRUE(::fcntl(read_end, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(write_end, F_GETFD) & FD_CLOEXEC);

  UniqueFd moved = std::move(pipe->read);
  EXPECT_FALSE(pipe->read);
  EXPECT_EQ(moved.get(), read_end);
  const int released = pipe->write.release();
  EXPECT_FALSE(pipe->write);
  { UniqueFd dropped(std::move(moved)); }
  EXPECT_FALSE(is_open(read_end));
  EXPECT_TRUE(is_open(released));  // released: the caller closes it

  UniqueFd owner(released);
  errno = EEXIST;
  owner.reset();
  EXPECT_EQ(errno, EEXIST);  // a failed call's reason survives dropping an owner
  EXPECT_FALSE(is_open(released));
}

}  // namespace
}  // namespace orvane
