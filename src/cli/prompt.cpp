/*
 * Asks for a secret line or a yes/no answer through the streams in Context. Echo is switched off
 * just around the read, and only when the input is std::cin on a terminal; confirm() builds on
 * ask_yes_no().
 */
#include "cli/prompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "base/text.h"
#include "cli/context.h"

namespace orvane::cli {
namespace {

// Turns terminal echo off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH drops input typed before the switch. If either call fails, active_ stays false and
    // the destructor leaves the terminal alone.
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

Result<Secret> read_secret_line(Context& ctx, std::string_view prompt) {
  // Standard output carries only the command's result; piped input needs no prompt.
  if (ctx.in_is_terminal) {
    ctx.err << prompt;
    ctx.err.flush();
  }
  Secret line;
  std::string text;
  std::optional<EchoOff> echo_off;
  // Echo belongs to descriptor 0's terminal, which only std::cin reads.
  if (ctx.in_is_terminal && &ctx.in == &std::cin) echo_off.emplace();
  const bool ok = static_cast<bool>(std::getline(ctx.in, text));
  echo_off.reset();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  line.replace(std::move(text));
  // A last line without a newline still succeeds, and a bare Enter gives an empty secret; the
  // error is for input that ended with nothing read.
  if (!ok && line.empty()) return fail("unexpected end of input");
  return line;
}

Result<bool> ask_yes_no(Context& ctx, std::string_view question) {
  ctx.out << question;
  ctx.out.flush();
  std::string answer;
  // The result is not tested here: end of input leaves `answer` empty, which reads as a no.
  std::getline(ctx.in, answer);
  if (ctx.in.bad()) return fail(Error("input stream failed").context("read confirmation from stdin"));
  const std::string word = text::ascii_lower(text::trim(answer));
  return word == "y" || word == "yes";
}

Result<bool> confirm(Context& ctx, std::string_view question) {
  ORVANE_TRY_ASSIGN(bool yes, ask_yes_no(ctx, question));
  if (!yes) ctx.out << "Aborted.\n";
  return yes;
}

}  // namespace orvane::cli
