/*
 * Follows pipe descriptors through UniqueFd's moves, release and reset, asking the kernel whether
 * they are still open, then sends a megabyte through fs::write_all while a second thread drains
 * the pipe.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace orvane {
namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFdTest, ClosesOnceWhateverPathItsOwnershipTakes) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  // The raw numbers are kept because the owners give them up below, and is_open needs them
  // afterwards.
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
  // errno is given a known value first, so a change made by reset would show.
  errno = EEXIST;
  owner.reset();
  EXPECT_EQ(errno, EEXIST);  // a failed call's reason survives dropping an owner
  EXPECT_FALSE(is_open(released));
}

TEST(WriteAllTest, WaitsOnAFullNonBlockingPipeAndDeliversEveryByte) {
  auto pipe = make_pipe();
  ASSERT_TRUE(pipe);
  ASSERT_EQ(::fcntl(pipe->write.get(), F_SETFL, O_NONBLOCK), 0);
  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  std::string received;
  std::thread reader([&] {
    char chunk[65536];
    for (ssize_t n; (n = ::read(pipe->read.get(), chunk, sizeof chunk)) > 0;)
      received.append(chunk, static_cast<std::size_t>(n));
  });
  const Status written = fs::write_all(pipe->write.get(), bytes);
  // Closing the write end makes the reader's read return 0 and its loop end; joining before this
  // would wait forever.
  pipe->write.reset();
  reader.join();
  // Asserted only after the join: returning early with the thread still joinable would end the
  // process.
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_EQ(received, bytes);

  const Status refused = fs::write_all(-1, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), std::error_code(EBADF, std::generic_category()).message());
}

}  // namespace
}  // namespace orvane
