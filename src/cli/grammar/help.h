// The texts the parser writes: help pages, usage lines and usage errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cli/grammar/command.h"

namespace orvane::grammar {

// How one output stream is written: with colour or plain, and the width to
// wrap help texts to (0: no wrapping).
struct Look {
  bool colour = false;
  std::size_t width = 0;
};

// `text` in `style` when colour is on.
std::string paint(const Style& style, std::string_view text, bool colour);

enum class HelpForm { Short, Long };

// The help page of the last command of `path` (the root first); styles come
// from the root.
std::string render_help(const CommandPath& path, HelpForm form, const Look& look);

// "orvane auth login [OPTIONS] --base-url <BASE_URL>", without the heading.
std::string usage_line(const CommandPath& path, const Look& look);

// A usage error: "error: " and `message` (already styled), an optional tip,
// the usage and a pointer to --help. Ends with a newline.
std::string render_error(const CommandPath& path, std::string_view message, std::string_view tip,
                         const Look& look);

}  // namespace orvane::grammar
