#include "base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace orvane::fs {
namespace {

std::unexpected<Error> errno_error() {
  return fail(std::error_code(errno, std::generic_category()).message());
}

std::string temp_name_for(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return "." + path.filename().string() + ".tmp-" + std::to_string(rng() % 1000000007u);
}

// The system calls take C strings: a NUL would name another file.
Status check_no_nul(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return fail("the path holds a NUL character");
  return {};
}

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error();
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
  ORVANE_TRY(check_no_nul(path));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error();
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = errno_error();
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool exists(const std::filesystem::path& path) {
  if (!check_no_nul(path)) return false;
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Status replace_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
  ORVANE_TRY(check_no_nul(path));
  std::filesystem::path dir = path.parent_path();
  std::filesystem::path tmp = (dir.empty() ? std::filesystem::path(".") : dir) / temp_name_for(path);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return errno_error();
  auto cleanup = [&](std::unexpected<Error> err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  // The umask may have narrowed the mode; a wider one is never wanted here.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return cleanup(errno_error());
  if (auto st = write_all(fd, content); !st) return cleanup(std::unexpected(st.error()));
  if (::fsync(fd) != 0) return cleanup(errno_error());
  if (::close(fd) != 0) {
    auto err = errno_error();
    ::unlink(tmp.c_str());
    return err;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto err = errno_error();
    ::unlink(tmp.c_str());
    return err;
  }
  // Make the rename itself durable.
  if (int dfd = ::open((dir.empty() ? std::filesystem::path(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Status create_directories(const std::filesystem::path& dir) {
  ORVANE_TRY(check_no_nul(dir));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace orvane::fs
