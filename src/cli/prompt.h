// Questions asked on the terminal.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/secret.h"

namespace orvane::cli {

struct Context;

// Reads one line from standard input. When standard input is a terminal it
// first writes `prompt` to standard error and reads without echo. The line
// ending is not part of the result.
Result<Secret> read_secret_line(Context& ctx, std::string_view prompt);

// Asks `question` (which ends in "[y/N] ") on standard output and reads one
// line: true for "y" or "yes" in any letter case, blanks around allowed;
// any other answer, end of input included, gives false.
Result<bool> ask_yes_no(Context& ctx, std::string_view question);

// ask_yes_no, printing "Aborted." after a no.
Result<bool> confirm(Context& ctx, std::string_view question);

}  // namespace orvane::cli
