// The body of a description or comment: typed on the command line, or read
// whole from a file ("-" for standard input).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace orvane::cli {
struct Context;
}

namespace orvane::commands::issue {

// Without `file`, `inline_text` unchanged. With one, its whole content as
// read (no trimming, line endings kept; an empty file is an empty text), and
// `inline_text` is dropped. The file must hold valid UTF-8.
Result<std::optional<std::string>> read_text_arg(cli::Context& ctx, std::optional<std::string> inline_text,
                                                 const std::optional<std::string>& file);

}  // namespace orvane::commands::issue
