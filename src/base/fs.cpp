/*
 * Reads whole files and replaces them atomically through POSIX calls. A replacement opens its
 * temporary file at the first write, or at commit if there was none, and commit then flushes,
 * closes and renames it, in that order. A failed write is remembered and blocks the commit. A
 * separate function renames only onto a free name, falling back from renameat2 to a hard link.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace orvane::fs {
namespace {

// The reason in words, with the code kept for callers that advise on it.
std::unexpected<Error> errno_error() {
  // errno must still be that of the failed call, so callers build this error before any clean-up.
  const std::error_code code(errno, std::generic_category());
  return fail(Error::with_detail(code.message(), code));
}

std::string temp_name_for(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // One generator per thread needs no lock. A clash of names is caught by O_EXCL in open(), which
  // then fails instead of sharing the file.
  return "." + path.filename().string() + ".tmp-" + std::to_string(rng() % 1000000007u);
}

// The system calls take C strings: a NUL would name another file.
Status check_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return fail("the path holds a NUL character");
  return {};
}

}  // namespace

// On failure some of the bytes may already be written; empty input makes no system call.
Status write_all(int fd, std::string_view bytes, int stop_fd) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n == 0) {
      // Taken as a failure, since retrying could loop for ever.
      return fail("the write made no progress");
    } else if (errno == EAGAIN) {
      // A non-blocking descriptor: wait until it takes more, or until told to stop.
      pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
      ::poll(fds, stop_fd < 0 ? 1 : 2, -1);
      // Any event counts, a hang-up included. The result of poll is not needed: if it was
      // interrupted, the loop just tries the write again.
      if (stop_fd >= 0 && fds[1].revents != 0) return fail("the write was abandoned");
    } else if (errno != EINTR) {
      return errno_error();
    }
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  ORVANE_TRY(check_no_nul(path));
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno_error();
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      // A signal came before any byte was read, so nothing is lost by reading again.
      if (errno == EINTR) continue;
      return errno_error();
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

bool exists(const std::filesystem::path& path) {
  if (!check_no_nul(path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

ReplacementFile::ReplacementFile(std::filesystem::path path, unsigned mode) : path_(std::move(path)), mode_(mode) {}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  // An empty fd_ means there is no temporary file to unlink here, so a second call, such as the
  // destructor's, does nothing.
  if (!fd_) return;
  fd_.reset();
  ::unlink(temp_.c_str());
}

Status ReplacementFile::open() {
  if (auto checked = check_no_nul(path_); !checked) {
    failed_ = true;
    return checked;
  }
  const std::filesystem::path dir = path_.parent_path();
  // Placed beside the target because rename() cannot cross file systems. "conf/a.json" gives a
  // name like "conf/.a.json.tmp-12345", and a bare file name uses ".".
  temp_ = (dir.empty() ? std::filesystem::path(".") : dir) / temp_name_for(path_);
  fd_.reset(::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode_)));
  if (!fd_) {
    failed_ = true;
    return errno_error();
  }
  // The umask may have narrowed the mode; a wider one is never wanted here.
  if (::fchmod(fd_.get(), static_cast<mode_t>(mode_)) != 0) {
    failed_ = true;
    // Taken before discard(), whose system calls may overwrite errno.
    auto err = errno_error();
    discard();
    return err;
  }
  return {};
}

Status ReplacementFile::write(std::string_view bytes) {
  if (failed_) return fail("an earlier write failed");
  if (!fd_)
    if (auto opened = open(); !opened) return opened;
  if (auto st = write_all(fd_.get(), bytes); !st) {
    // Without this mark the next write would open a fresh temporary file, and commit() would
    // publish only the later bytes.
    failed_ = true;
    discard();
    return st;
  }
  return {};
}

Status ReplacementFile::commit() {
  if (failed_) return fail("an earlier write failed");
  // With no write before it, a commit replaces the target with an empty file.
  if (!fd_)
    if (auto opened = open(); !opened) return opened;
  auto failed = [&](std::unexpected<Error> err) {
    discard();
    return err;
  };
  // The content must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete data.
  if (::fsync(fd_.get()) != 0) return failed(errno_error());
  // close() can report a late write error, so its result counts. As release() empties fd_,
  // discard() would no longer act, and the failure paths from here unlink the temporary file
  // themselves.
  if (::close(fd_.release()) != 0) {
    auto err = errno_error();
    ::unlink(temp_.c_str());
    return err;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    auto err = errno_error();
    ::unlink(temp_.c_str());
    return err;
  }
  // Make the rename itself durable.
  sync_directory(path_.parent_path());
  return {};
}

Status replace_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  ReplacementFile file(path, mode);
  if (auto written = file.write(content); !written) return written;
  return file.commit();
}

Status create_directories(const std::filesystem::path& dir) {
  ORVANE_TRY(check_no_nul(dir));
  // With an error_code the library reports system failures without throwing; a directory that
  // already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return {};
}

void sync_directory(const std::filesystem::path& dir) {
  if (const UniqueFd dir_fd(
          ::open((dir.empty() ? std::filesystem::path(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir_fd)
    ::fsync(dir_fd.get());
}

NoReplaceCalls system_no_replace_calls() {
  return {[](const char* from, const char* to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
          [](const char* from, const char* to) { return ::link(from, to); }};
}

Result<bool> rename_if_absent(const std::filesystem::path& from, const std::filesystem::path& to,
                              const NoReplaceCalls& calls) {
  ORVANE_TRY(check_no_nul(from));
  ORVANE_TRY(check_no_nul(to));
  if (calls.rename_noreplace(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  // Saved because the link attempt overwrites errno, and the last message below gives both
  // reasons.
  const int rename_error = errno;
  if (rename_error != EINVAL && rename_error != ENOSYS) return errno_error();
  // A file system without the flag: a hard link cannot replace either.
  if (calls.link(from.c_str(), to.c_str()) != 0) {
    const int link_error = errno;
    // A link refuses an existing name just as the flagged rename does, so the answer is the same.
    if (link_error == EEXIST) return false;
    // What such a file system answers a link: no matter of permissions.
    if (link_error != EPERM && link_error != ENOSYS && link_error != EINVAL && link_error != EOPNOTSUPP)
      return errno_error();
    const std::filesystem::path dir = to.parent_path().empty() ? std::filesystem::path(".") : to.parent_path();
    return fail(Error::with_detail(
        "the file system holding " + dir.string() +
            " offers neither a rename that keeps a file found at the new name (renameat2 with RENAME_NOREPLACE: " +
            errno_text(rename_error) + ") nor hard links (link: " + errno_text(link_error) + ")",
        std::make_error_code(std::errc::operation_not_supported)));
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace orvane::fs
