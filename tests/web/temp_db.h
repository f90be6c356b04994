// A fresh database file in a temporary directory for one test, opened with
// the service's own opener; the directory is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "web/db/pool.h"

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  // One made in `parent` instead of the system's temporary directory.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// `path` made immutable (chattr +i) while this lives: nobody, root included,
// may write it, not even through a descriptor opened before, so SQLite's
// writes fail there as on a failing disk. Setting the flag needs
// CAP_LINUX_IMMUTABLE and a filesystem with inode flags; refusal() says why
// it could not be set.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::filesystem::path path);
  ~ImmutableFile() { release(); }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;

  const std::optional<std::string>& refusal() const { return refusal_; }
  // Writable again before the end of the scope.
  void release();

 private:
  std::filesystem::path path_;
  bool set_ = false;
  std::optional<std::string> refusal_;
};

// `dir` made mode 000 while this lives, so that no path through it can be
// looked up, as for a service that is not root. Root passes file modes by:
// the calling thread gives up the capabilities that let it (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) from its effective set for as long, the process's
// other threads untouched. refusal() says why it could not be done.
class UnsearchableDir {
 public:
  explicit UnsearchableDir(std::filesystem::path dir);
  ~UnsearchableDir() { release(); }
  UnsearchableDir(const UnsearchableDir&) = delete;
  UnsearchableDir& operator=(const UnsearchableDir&) = delete;

  const std::optional<std::string>& refusal() const { return refusal_; }
  // Its mode and the thread's capabilities back before the end of the scope.
  void release();

 private:
  std::filesystem::path dir_;
  std::filesystem::perms mode_{};
  bool set_ = false;
  // The thread's capabilities before, as capget gave them.
  std::uint32_t effective_[2] = {0, 0};
  std::uint32_t permitted_[2] = {0, 0};
  std::uint32_t inheritable_[2] = {0, 0};
  std::optional<std::string> refusal_;
};

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override;

  web::db::Pool& pool() { return *pool_; }
  // Runs SQL that the stores do not offer (set-up and inspection).
  void exec(const std::string& sql);
  std::int64_t query_int(const std::string& sql);
  // A new account with a placeholder hash; its id.
  std::int64_t make_account(const std::string& email);
  // A registered client "client-1" (created on first use).
  std::string client();

  TempDir dir_;
  std::string url_;
  // The pool's limits, set by a fixture before SetUp.
  web::db::PoolLimits limits_;
  std::optional<web::db::Pool> pool_;
};

}  // namespace orvane::testing
