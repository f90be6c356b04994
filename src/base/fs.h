// Whole-file reads and atomic replacement of files. A path holding a NUL
// character is refused (and does not exist).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace orvane::fs {

// The whole file as bytes. The error carries the system's reason.
Result<std::string> read_file(const std::filesystem::path& path);

// True when the metadata of `path` can be read.
bool exists(const std::filesystem::path& path);

// The replacement of a file built piece by piece: the bytes go to a temporary
// file beside `path` (created at the first write), and commit() flushes it to
// disk and renames it over the target. Dropped without commit(), it removes
// the temporary file and leaves the target as it was.
class ReplacementFile {
 public:
  ReplacementFile(std::filesystem::path path, unsigned mode);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  Status write(std::string_view bytes);
  // Fails, leaving the target alone, after a failed write.
  Status commit();

 private:
  Status open();
  void discard();

  std::filesystem::path path_;
  std::filesystem::path temp_;
  unsigned mode_;
  UniqueFd fd_;
  bool failed_ = false;  // a write failed: nothing may be committed
};

// Replaces `path` with exactly `content`: a temporary file in the same
// directory is written with `mode`, flushed to disk and renamed over the
// target, so an interrupted write never leaves a truncated file. The parent
// directory must exist.
Status replace_file(const std::filesystem::path& path, std::string_view content, unsigned mode);

// Writes all of `bytes` to `fd`, resuming after interruptions and waiting
// while a non-blocking descriptor is full, unless `stop_fd` (when not -1)
// becomes readable meanwhile. The error carries the system's reason.
Status write_all(int fd, std::string_view bytes, int stop_fd = -1);

// Creates `dir` and any missing parents; the error carries the system's reason.
Status create_directories(const std::filesystem::path& dir);

// Makes the entries of `dir` (a file renamed into it, or removed) durable;
// a failure is not reported, as the change itself is made.
void sync_directory(const std::filesystem::path& dir);

// The system calls rename_if_absent makes: a rename that keeps a file found
// at the new name (renameat2 with RENAME_NOREPLACE) and, where the file
// system lacks that, a hard link. Each returns 0 or -1 with errno set.
struct NoReplaceCalls {
  int (*rename_noreplace)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
};
NoReplaceCalls system_no_replace_calls();

// Renames `from` to `to` when nothing is at `to`, and says whether it did; a
// file found at `to` is left as it is, and so is `from`. A failure carries its
// std::error_code as detail; on a file system with neither call (vfat,
// exFAT, some FUSE or SMB mounts) that is operation_not_supported, under a
// message naming both calls' reasons.
Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to,
                              const NoReplaceCalls& calls = system_no_replace_calls());

}  // namespace orvane::fs
