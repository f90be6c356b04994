/*
 * Runs /bin/sh scripts through run_captured and checks what comes back: a program that ran yields
 * a result even when it failed, while one that cannot start yields an error.
 */
#include "base/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane::process {
namespace {

TEST(ProcessTest, CapturesBothStreamsAndTheExitStatus) {
  auto r = run_captured("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->status, "exit status: 3");
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");

  // The shell takes "sh" as $0 and "one arg" as $1, so the space survives inside a single
  // argument.
  auto ok = run_captured("/bin/sh", {"-c", "printf '%s' \"$1\"", "sh", "one arg"});
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->status, "exit status: 0");
  EXPECT_EQ(ok->out, "one arg");

  auto killed = run_captured("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->success);
  EXPECT_EQ(killed->status, "signal: 9");
}

TEST(ProcessTest, FullPipesOnBothStreamsDoNotBlock) {
  // Reading stdout to its end before touching stderr would hang here, as 300000 bytes overfill a
  // pipe. The final echo adds two bytes: 300002.
  auto r = run_captured("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; echo x >&2"});
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300002u);
}

TEST(ProcessTest, ProgramThatCannotStartIsAnError) {
  auto r = run_captured("/nonexistent/program", {"--version"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace orvane::process
