/*
 * Fixtures for database tests: temporary directories, ways to make a file immutable or a directory
 * unsearchable, and a test base with its own SQLite pool. The two blocking helpers record a failed
 * setup as refusal text instead of throwing, and their release() can be called repeatedly. The
 * test base opens its pool during SetUp, and its SQL, account and client helpers all work through
 * that pool.
 */
#include "web/temp_db.h"

#include <SQLiteCpp/Database.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>

#include "web/db/accounts.h"
#include "web/db/history_guard.h"
#include "web/db/oauth.h"

namespace orvane::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  // mkdtemp overwrites the X characters in place, so the string must be writable and afterwards
  // holds the real path.
  std::string pattern = (parent / "orvane-web-db-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing. A file that is still immutable
  // makes the removal fail silently, so release it first.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Sets or clears the immutable flag; errno's text on failure.
std::optional<std::string> set_immutable(const std::filesystem::path& path, bool on) {
  // O_NONBLOCK avoids waiting on a FIFO, and O_NOFOLLOW refuses a symlink as the last path
  // component.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  int flags = 0;
  int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (rc == 0) {
    // Only the immutable bit changes; the other inode flags are written back as they were read.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    rc = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  // Saved first because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (rc != 0) return std::strerror(error);
  return std::nullopt;
}

}  // namespace

ImmutableFile::ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
  if (auto failed = set_immutable(path_, true))
    refusal_ = "cannot make " + path_.string() + " immutable (chattr +i needs CAP_LINUX_IMMUTABLE and a " +
               "filesystem with inode flags under TMPDIR): " + *failed;
  else
    set_ = true;
}

void ImmutableFile::release() {
  // An empty result means success. If clearing fails, set_ stays true and a later call tries
  // again.
  if (set_ && !set_immutable(path_, false)) set_ = false;
}

namespace {

// The calling thread's capabilities (capget and capset act on one thread).
bool thread_capabilities(__user_cap_data_struct (&data)[2], bool set) {
  // Version 3 spreads the 64-bit capability sets over two structs, hence the array of two; pid 0
  // means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

}  // namespace

UnsearchableDir::UnsearchableDir(std::filesystem::path dir) : dir_(std::move(dir)) {
  __user_cap_data_struct caps[2]{};
  if (!thread_capabilities(caps, false)) {
    refusal_ = std::string("capget: ") + std::strerror(errno);
    return;
  }
  for (int i = 0; i < 2; ++i) {
    effective_[i] = caps[i].effective;
    permitted_[i] = caps[i].permitted;
    inheritable_[i] = caps[i].inheritable;
  }
  // Either capability would let the thread search the directory despite mode 000. Only the
  // effective set is reduced: the permitted set keeps both, so release() can raise them again.
  caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  if (!thread_capabilities(caps, true)) {
    refusal_ = std::string("capset: ") + std::strerror(errno);
    return;
  }
  std::error_code ec;
  mode_ = std::filesystem::status(dir_, ec).permissions();
  if (!ec) std::filesystem::permissions(dir_, std::filesystem::perms::none, ec);
  // Set even when the mode change failed, because the capabilities are already lowered and
  // release() does nothing unless set_ is true.
  set_ = true;
  if (ec) {
    refusal_ = "cannot make " + dir_.string() + " mode 000: " + ec.message();
    release();
  }
}

void UnsearchableDir::release() {
  if (!set_) return;
  set_ = false;
  std::error_code ec;
  std::filesystem::permissions(dir_, mode_, ec);
  __user_cap_data_struct caps[2]{};
  for (int i = 0; i < 2; ++i) caps[i] = {effective_[i], permitted_[i], inheritable_[i]};
  thread_capabilities(caps, true);
}

void DbTest::SetUp() {
  url_ = "sqlite://" + (dir_.path() / "state.db").string();
  auto opened = web::db::open_pool(url_, limits_);
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without a pool.
  ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
  pool_.emplace(std::move(*opened));
}

void DbTest::exec(const std::string& sql) {
  auto lease = pool().acquire();
  ASSERT_TRUE(lease.has_value());
  lease->db().exec(sql);
}

std::int64_t DbTest::query_int(const std::string& sql) {
  auto lease = pool().acquire();
  EXPECT_TRUE(lease.has_value());
  return lease->db().execAndGet(sql).getInt64();
}

// Returns -1 when creation fails, after recording the failure; ASSERT macros can't be used in a
// function that returns a value.
std::int64_t DbTest::make_account(const std::string& email) {
  auto account = web::db::create_account(pool(), email, "$argon2id$placeholder", false);
  EXPECT_TRUE(account.has_value()) << account.error().to_string();
  return account ? account->id : -1;
}

std::string DbTest::client() {
  auto existing = web::db::get_oauth_client(pool(), "client-1");
  // The outer check is for a lookup that worked, the inner one for no row found, so repeated calls
  // in a test insert the client once.
  if (existing && !*existing) {
    auto inserted = web::db::insert_oauth_client(pool(), "client-1", std::nullopt, "[\"http://127.0.0.1/cb\"]",
                                                 std::nullopt, std::nullopt);
    EXPECT_TRUE(inserted.has_value());
  }
  return "client-1";
}

}  // namespace orvane::testing
