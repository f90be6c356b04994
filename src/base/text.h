// Unicode text helpers over UTF-8 strings. Never use std::isspace/std::tolower
// on text: they judge bytes, not characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text {

bool is_valid_utf8(std::string_view s);

// `s` without leading and trailing Unicode White_Space characters.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// `s` without leading and trailing spaces and tabs only (HTTP's optional white space).
std::string_view trim_blanks(std::string_view s);

// Only A-Z lower-cased; for protocol words and fixed keywords, not for text.
std::string ascii_lower(std::string_view s);

// Equal once A-Z are lower-cased on both sides (header names, protocol words).
bool ascii_iequals(std::string_view a, std::string_view b);

// Full Unicode lower-casing (one character may become several).
std::string to_lower(std::string_view s);

// Byte offset just after the character starting at `i`, and the start of
// the character ending at `i`; an invalid byte counts as one character.
std::size_t next_char_end(std::string_view s, std::size_t i);
std::size_t previous_char_start(std::string_view s, std::size_t i);

// Byte length of the longest prefix of `s` of at most `max_bytes` bytes that
// does not split a character.
std::size_t utf8_prefix_length(std::string_view s, std::size_t max_bytes);

// Number of Unicode code points; invalid bytes count one each.
std::size_t code_point_count(std::string_view s);

// `s` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);

// Columns `s` takes on a terminal: wide and full-width characters count two,
// combining marks and other zero-width characters none, invalid bytes one.
std::size_t display_width(std::string_view s);

// Byte length of the longest prefix of `s` that fits in `columns` display
// columns, never splitting a character; zero-width characters that follow
// the last fitting character stay with it.
std::size_t prefix_fitting(std::string_view s, std::size_t columns);

// `s` as one word of a POSIX shell: unchanged when it holds only characters
// no shell treats specially, otherwise in single quotes (a `'` written as
// '\'').
std::string shell_word(std::string_view s);

}  // namespace orvane::text
