#include "base/fs.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/temp_home.h"

namespace orvane::fs {
namespace {

TEST(FsTest, ReplaceFileIsAtomicAndSetsTheMode) {
  testing::TempHome home;
  auto path = home.path() / "f.txt";
  home.write("f.txt", "old content that is longer");
  ::chmod(path.c_str(), 0644);

  ASSERT_TRUE(replace_file(path, "new", 0600));
  EXPECT_EQ(read_file(path).value(), "new");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the target is left in the directory.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.path())) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

std::size_t files_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

TEST(FsTest, ReplacementFileTouchesTheTargetOnlyAtCommit) {
  testing::TempHome home;
  auto path = home.path() / "f.bin";
  home.write("f.bin", "old");
  {
    ReplacementFile dropped(path, 0644);
    ASSERT_TRUE(dropped.write("new "));
    ASSERT_TRUE(dropped.write("bytes"));
    EXPECT_EQ(read_file(path).value(), "old");
  }
  EXPECT_EQ(read_file(path).value(), "old");
  EXPECT_EQ(files_in(home.path()), 1u);  // the dropped temporary file is gone

  ReplacementFile kept(path, 0644);
  ASSERT_TRUE(kept.write("new "));
  ASSERT_TRUE(kept.write("bytes"));
  ASSERT_TRUE(kept.commit());
  EXPECT_EQ(read_file(path).value(), "new bytes");
  EXPECT_EQ(files_in(home.path()), 1u);

  // A failed write poisons the replacement: nothing partial is ever committed.
  ReplacementFile nowhere(home.path() / "no-dir" / "f", 0644);
  EXPECT_FALSE(nowhere.write("x"));
  EXPECT_FALSE(nowhere.commit());
}

TEST(FsTest, FailuresCarryTheSystemReason) {
  testing::TempHome home;
  auto missing = read_file(home.path() / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory");
  EXPECT_FALSE(replace_file(home.path() / "no-dir" / "f", "x", 0600));
  EXPECT_FALSE(orvane::fs::exists(home.path() / "none"));
}

// A new file put in place never replaces one that appeared meanwhile.
TEST(FsTest, RenameIfAbsentLeavesAFileFoundAtTheTarget) {
  testing::TempHome home;
  home.write("made", "new");
  home.write("found", "theirs");
  auto found = rename_if_absent(home.path() / "made", home.path() / "found");
  ASSERT_TRUE(found) << found.error().message();
  EXPECT_FALSE(*found);
  EXPECT_EQ(home.read("found"), "theirs");
  EXPECT_EQ(home.read("made"), "new");

  auto placed = rename_if_absent(home.path() / "made", home.path() / "target");
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_TRUE(*placed);
  EXPECT_EQ(home.read("target"), "new");
  EXPECT_FALSE(orvane::fs::exists(home.path() / "made"));
  EXPECT_FALSE(rename_if_absent(home.path() / "made", home.path() / "other"));
}

// On a file system with neither a no-replace rename nor hard links (vfat,
// exFAT, some FUSE or SMB mounts: the calls injected here answer as those
// do), the failure names both calls and their reasons, and is no matter of
// permissions; a link refused for a reason of its own keeps that reason.
TEST(FsTest, RenameIfAbsentOnAFileSystemWithoutEitherCallSaysSo) {
  struct Case {
    int rename_errno, link_errno;
    bool unsupported;
  };
  static thread_local int rename_errno = 0, link_errno = 0;
  const NoReplaceCalls failing{[](const char*, const char*) { return errno = rename_errno, -1; },
                               [](const char*, const char*) { return errno = link_errno, -1; }};
  const Case cases[] = {{EINVAL, EPERM, true}, {ENOSYS, EPERM, true}, {EINVAL, EOPNOTSUPP, true},
                        {EINVAL, EACCES, false}, {EACCES, 0, false}};
  testing::TempHome home;
  home.write("made", "new");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(std::strerror(c.rename_errno)) + " / " + std::strerror(c.link_errno));
    rename_errno = c.rename_errno;
    link_errno = c.link_errno;
    auto placed = rename_if_absent(home.path() / "made", home.path() / "target", failing);
    ASSERT_FALSE(placed);
    const auto* code = placed.error().detail<std::error_code>();
    ASSERT_NE(code, nullptr);
    if (c.unsupported) {
      EXPECT_EQ(*code, std::errc::operation_not_supported);
      EXPECT_EQ(placed.error().message(),
                "the file system holding " + home.path().string() +
                    " offers neither a rename that keeps a file found at the new name (renameat2 with "
                    "RENAME_NOREPLACE: " +
                    std::strerror(c.rename_errno) + ") nor hard links (link: " + std::strerror(c.link_errno) + ")");
    } else {
      EXPECT_EQ(code->value(), c.link_errno == 0 ? c.rename_errno : c.link_errno);
    }
    EXPECT_EQ(home.read("made"), "new");
  }
}

// A NUL would make the system call act on the text before it.
TEST(FsTest, PathsHoldingNulAreRefused) {
  testing::TempHome home;
  home.write("f", "kept");
  const auto cut = home.path() / std::string("f\0.txt", 6);
  EXPECT_FALSE(orvane::fs::exists(cut));
  auto read = read_file(cut);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "the path holds a NUL character");
  EXPECT_FALSE(replace_file(cut, "lost", 0600));
  EXPECT_FALSE(orvane::fs::create_directories(home.path() / std::string("d\0x", 3)));
  EXPECT_EQ(home.read("f"), "kept");
}

}  // namespace
}  // namespace orvane::fs
