/*
 * Starts a child with posix_spawn, its standard output and error going to two pipes, reads both to
 * their end and then reaps the child. The order matters: the parent's write ends are closed before
 * reading, since a pipe reports its end only when no write end is left, and the wait comes after
 * the reading, since a child blocked on a full pipe would never exit.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

extern char** environ;

namespace orvane::process {
namespace {

// Reads both pipes until both are closed, so that a child filling one of
// them never blocks while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // The end of a pipe may arrive as POLLHUP without POLLIN, so any event leads to a read,
      // which then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll skips negative descriptors; only this array's copy changes, and the caller still
        // owns the pipe.
        fds[i].fd = -1;
        --open_count;
        continue;
      }
      sinks[i]->append(buf, static_cast<std::size_t>(n));
    }
  }
}

}  // namespace

Result<Captured> run_captured(const std::filesystem::path& program, const std::vector<std::string>& args) {
  ORVANE_TRY_ASSIGN(Pipe out, make_pipe());
  ORVANE_TRY_ASSIGN(Pipe err, make_pipe());

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into argv_text, which must neither grow nor be destroyed before
  // posix_spawn returns.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than through errno.
  if (rc != 0) return fail(errno_text(rc));
  out.write.reset();
  err.write.reset();

  Captured result;
  drain(out.read.get(), err.read.get(), result.out, result.err);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return fail(errno_text(errno));
  }
  if (WIFEXITED(raw)) {
    result.success = WEXITSTATUS(raw) == 0;
    result.status = "exit status: " + std::to_string(WEXITSTATUS(raw));
  } else if (WIFSIGNALED(raw)) {
    result.status = "signal: " + std::to_string(WTERMSIG(raw));
  } else {
    result.status = "unknown status";
  }
  return result;
}

}  // namespace orvane::process
