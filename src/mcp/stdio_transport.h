// Lines over file descriptors: the process's standard input and output in
// standard-input mode, pipes in tests. Reading can be cancelled from another
// thread, so a reader blocked on a silent client can always be joined.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"
#include "mcp/request_id_scanner.h"
#include "mcp/session.h"

namespace boost::asio {
class thread_pool;
}

namespace orvane::mcp {

class FdLineSource : public LineSource {
 public:
  // Reads `fd` (not owned), lines of at most `max_line_bytes` (without the
  // line end). Fails when the wake-up pipe cannot be made.
  static Result<std::unique_ptr<FdLineSource>> open(int fd, std::size_t max_line_bytes);
  FdLineSource(const FdLineSource&) = delete;
  FdLineSource& operator=(const FdLineSource&) = delete;

  // A last line without a line end is still a line. A longer line is
  // reported too_long once it has ended, with its request id when its bytes
  // give one: they are read for it as they arrive, and dropped.
  Read read_line() override;

  // From any thread: a waiting and every later read_line reports the end.
  void cancel();

 private:
  FdLineSource(int fd, Pipe wake, std::size_t max_line_bytes)
      : fd_(fd), wake_(std::move(wake)), max_line_bytes_(max_line_bytes) {}
  // The line being refused ends here; its refusal.
  Read too_long();
  // Bytes of a line too long to hold: read for the id, then let go.
  void drop(std::string_view bytes);

  int fd_;
  Pipe wake_;
  const std::size_t max_line_bytes_;
  // Bytes read and not yet handed out start at `start_`; no line end lies
  // before `scanned_`.
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
  // The line being read is too long: its bytes are dropped up to its end,
  // and read on the way for the request id.
  bool skipping_ = false;
  RequestIdScanner id_scan_;
  bool input_ended_ = false;
};

// A line written from inside a suspendable call is written by the sink's own
// writer thread while the call waits, so a full pipe never holds the call's
// thread; elsewhere the caller writes it. Either way lines go out whole, one
// at a time, until the sink is cancelled.
class FdLineSink : public LineSink {
 public:
  // Writes to `fd` (not owned); a pipe or socket is made non-blocking for as
  // long as the sink lives, so that a write waiting on a client that reads
  // nothing can be cancelled. Fails when the wake-up pipe cannot be made.
  static Result<std::shared_ptr<FdLineSink>> open(int fd);
  ~FdLineSink() override;
  FdLineSink(const FdLineSink&) = delete;
  FdLineSink& operator=(const FdLineSink&) = delete;
  Status write_line(std::string_view line) override;
  // All of them in one write.
  Status write_lines(const std::vector<std::string>& lines) override;

  // From any thread: a waiting and every later write fails.
  void cancel();

 private:
  FdLineSink(int fd, Pipe wake);
  // On the writer thread, where a wait on the client holds no caller's thread.
  // `text`, then `end` right after it: no other line comes between.
  Status write_on_writer(std::string_view text, std::string_view end = {});
  Status write_whole(std::string_view text, std::string_view end);

  int fd_;
  Pipe wake_;
  // The descriptor's flags before the sink made it non-blocking, to restore.
  int restore_flags_ = -1;
  std::mutex mutex_;
  // Shared with each write's post, which may still be returning when the
  // sink goes.
  std::shared_ptr<boost::asio::thread_pool> writer_;
};

}  // namespace orvane::mcp
