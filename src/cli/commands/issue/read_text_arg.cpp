/*
 * Picks the text source in a fixed order: no file means the inline text, "-" means standard input,
 * and other values are read as a path. Both read paths check UTF-8 before returning the body, and
 * their errors name the source that failed.
 */
#include "cli/commands/issue/read_text_arg.h"

#include <fmt/format.h>

#include <istream>
#include <iterator>

#include "base/fs.h"
#include "base/text.h"
#include "cli/context.h"

namespace orvane::commands::issue {

Result<std::optional<std::string>> read_text_arg(cli::Context& ctx, std::optional<std::string> inline_text,
                                                 const std::optional<std::string>& file) {
  if (!file) return inline_text;
  // A file really called "-" has to be given with a directory part, such as "./-".
  if (*file == "-") {
    std::string body{std::istreambuf_iterator<char>(ctx.in), std::istreambuf_iterator<char>()};
    if (ctx.in.bad()) return fail(Error("input stream failed").context("read body from stdin"));
    if (!text::is_valid_utf8(body)) {
      return fail(Error("stream did not contain valid UTF-8").context("read body from stdin"));
    }
    return std::optional<std::string>(std::move(body));
  }
  Result<std::string> body = fs::read_file(*file);
  if (!body) return fail(std::move(body).error().context(fmt::format("read body file '{}'", *file)));
  if (!text::is_valid_utf8(*body)) {
    return fail(Error("invalid UTF-8 sequence").context(fmt::format("body file '{}' is not valid UTF-8", *file)));
  }
  return std::optional<std::string>(std::move(*body));
}

}  // namespace orvane::commands::issue
