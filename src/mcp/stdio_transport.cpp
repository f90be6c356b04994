/*
 * Moves newline-ended lines between two file descriptors and a session, so that either direction
 * can be stopped from another thread. Each side owns a wake-up pipe whose read end is watched
 * along with its descriptor; cancelling writes a byte that is never read back, so the stop lasts.
 * The source gathers chunks in one buffer and cuts lines from it, feeding an overlong line piece
 * by piece to the id scanner instead of keeping it. The sink sends its writes through a
 * single-threaded pool, and a mutex keeps each one whole.
 */
#include "mcp/stdio_transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "base/fs.h"
#include "client/suspend.h"

namespace orvane::mcp {
namespace {

std::string os_error_text(int code) { return std::system_category().message(code); }

}  // namespace

Result<std::unique_ptr<FdLineSource>> FdLineSource::open(int fd, std::size_t max_line_bytes) {
  auto wake = make_pipe();
  if (!wake) return fail("create wake-up pipe: " + wake.error().message());
  return std::unique_ptr<FdLineSource>(new FdLineSource(fd, std::move(*wake), max_line_bytes));
}

void FdLineSource::cancel() {
  const char byte = 1;
  // A full pipe already wakes the reader, so a failed write changes nothing.
  [[maybe_unused]] ssize_t n = ::write(wake_.write.get(), &byte, 1);
}

LineSource::Read FdLineSource::too_long() {
  skipping_ = false;
  return Read{Status::too_long, fmt::format("line longer than {} bytes", max_line_bytes_), id_scan_.id()};
}

// The first piece of a line starts a fresh scanner; later pieces must follow in order, as the
// scanner carries its state between them.
void FdLineSource::drop(std::string_view bytes) {
  if (!skipping_) {
    skipping_ = true;
    id_scan_ = RequestIdScanner{};
  }
  id_scan_.feed(bytes);
}

LineSource::Read FdLineSource::read_line() {
  for (;;) {
    // The search resumes at `scanned_`, so a line arriving in many chunks is not searched again
    // from its start. With "abc\ndef" buffered, the first call returns "abc" and sets both offsets
    // to 4; the next finds no line end and moves `scanned_` to 7.
    if (auto end = buffer_.find('\n', scanned_); end != std::string::npos) {
      const std::string_view line = std::string_view(buffer_).substr(start_, end - start_);
      if (skipping_ || line.size() > max_line_bytes_) drop(line);
      Read read = skipping_ ? too_long() : Read{Status::line, std::string(line)};
      start_ = scanned_ = end + 1;
      return read;
    }
    scanned_ = buffer_.size();
    // Checked before each read, this keeps the buffer within the limit plus one chunk.
    if (skipping_ || buffer_.size() - start_ > max_line_bytes_) {
      // Held no further: the rest of the line is read for its id as it
      // comes, and dropped.
      drop(std::string_view(buffer_).substr(start_));
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    // `input_ended_` stays set, so after a last partial or refused line the next call finds the
    // buffer empty and reports the end without reading again.
    if (input_ended_) {
      const bool partial = start_ < buffer_.size();
      Read read = skipping_ ? too_long() : partial ? Read{Status::line, buffer_.substr(start_)} : Read{Status::end, {}};
      buffer_.clear();
      start_ = scanned_ = 0;
      return read;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.read.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return Read{Status::failed, os_error_text(errno)};
    }
    // Looked at before the input, so a cancel wins even when more bytes are ready.
    if (fds[1].revents != 0) return Read{Status::end, {}};
    if (fds[0].revents == 0) continue;
    // The lines handed out make room for the next read.
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
    char chunk[65536];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      // Not returned at once: another turn of the loop hands out what the buffer still holds.
      input_ended_ = true;
    } else if (errno != EINTR && errno != EAGAIN) {
      return Read{Status::failed, os_error_text(errno)};
    }
  }
}

Result<std::shared_ptr<FdLineSink>> FdLineSink::open(int fd) {
  auto wake = make_pipe();
  if (!wake) return fail("create wake-up pipe: " + wake.error().message());
  return std::shared_ptr<FdLineSink>(new FdLineSink(fd, std::move(*wake)));
}

// Other descriptors may share these status flags, hence the restoring later; `restore_flags_`
// stays -1 when nothing was changed.
FdLineSink::FdLineSink(int fd, Pipe wake)
    : fd_(fd), wake_(std::move(wake)), writer_(std::make_shared<boost::asio::thread_pool>(1)) {
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK) != 0) return;
  if (::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0) restore_flags_ = flags;
}

FdLineSink::~FdLineSink() {
  // Joined first, since queued writes use this object and rely on the non-blocking mode.
  writer_->join();
  if (restore_flags_ >= 0) ::fcntl(fd_, F_SETFL, restore_flags_);
}

void FdLineSink::cancel() {
  const char byte = 1;
  // One byte keeps the wake-up end readable for good.
  [[maybe_unused]] ssize_t n = ::write(wake_.write.get(), &byte, 1);
}

Status FdLineSink::write_line(std::string_view line) {
  // A long line is written where it is, not copied to add its line end.
  constexpr std::size_t kCopiedUpTo = 64 * 1024;
  if (line.size() > kCopiedUpTo) return write_on_writer(line, "\n");
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  return write_on_writer(whole);
}

Status FdLineSink::write_lines(const std::vector<std::string>& lines) {
  std::string whole;
  for (const std::string& line : lines) {
    whole.append(line);
    whole.push_back('\n');
  }
  return write_on_writer(whole);
}

Status FdLineSink::write_on_writer(std::string_view text, std::string_view end) {
  return client::run_blocking_part(*writer_, [this, text, end] { return write_whole(text, end); }, writer_);
}

Status FdLineSink::write_whole(std::string_view text, std::string_view end) {
  // Needed although the pool has one thread, as callers may also write on their own.
  std::lock_guard lock(mutex_);
  pollfd stopped{wake_.read.get(), POLLIN, 0};
  if (::poll(&stopped, 1, 0) > 0) return fail("the output was closed");
  ORVANE_TRY(fs::write_all(fd_, text, wake_.read.get()));
  if (end.empty()) return {};
  return fs::write_all(fd_, end, wake_.read.get());
}

}  // namespace orvane::mcp
