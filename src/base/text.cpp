/*
 * Walks, trims, cuts, lower-cases and repairs UTF-8 text. Forward walks by code point go through
 * `next`, which reads one with ICU's macro and moves a byte offset; an ill-formed sequence comes
 * back negative, and the caller decides what that means: not blank, one column wide, or a
 * replacement character. Nothing here keeps state, and the trimming functions return views into
 * the caller's bytes, which must outlive them.
 */
#include "base/text.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace orvane::text {
namespace {

// Decodes the code point at `i`, advancing `i`; a negative value marks an invalid sequence.
UChar32 next(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  // The macro counts in int32_t, so offsets and sizes must fit in one. It reads the byte at `pos`
  // without a bounds check, so `i` has to be below the size.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// Display columns of one code point (a negative value is an invalid byte).
std::size_t char_width(UChar32 c) {
  if (c < 0) return 1;
  // Unicode classes it as a format character, so this test must come before the switch, which
  // would give it 0.
  if (c == 0x00AD) return 1;  // soft hyphen is shown
  // These are letters by category, so the switch would not catch them: U+1112 U+1161 U+11AB takes
  // 2 + 0 + 0 columns, the width of its leading consonant.
  if (c >= 0x1160 && c <= 0x11FF) return 0;  // Hangul medial vowels and final consonants
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_FORMAT_CHAR:
    case U_CONTROL_CHAR:
      return 0;
    default:
      break;
  }
  auto eaw = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) return 2;
  return 1;
}

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (next(s, i) < 0) return false;
  }
  return true;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t at = i;
    UChar32 c = next(s, i);
    if (c < 0 || !u_isUWhiteSpace(c)) return s.substr(at);
  }
  return s.substr(s.size());
}

std::string_view trim_end(std::string_view s) {
  int32_t end = static_cast<int32_t>(s.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  while (end > 0) {
    int32_t at = end;
    UChar32 c;
    // Moves `at` back before the character is judged; `end` follows only once that proved to be
    // white space.
    U8_PREV(bytes, 0, at, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = at;
  }
  return s.substr(0, static_cast<std::size_t>(end));
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower_char(x) == ascii_lower_char(y);
         });
}

std::string to_lower(std::string_view s) {
  auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  std::string out;
  // The root locale keeps the result the same whatever the process's locale; a Turkish one would
  // lower "I" to a dotless i.
  u.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::size_t next_char_end(std::string_view s, std::size_t i) {
  next(s, i);
  return i;
}

std::size_t previous_char_start(std::string_view s, std::size_t i) {
  int32_t at = static_cast<int32_t>(i);
  UChar32 c;
  U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), 0, at, c);
  (void)c;
  return static_cast<std::size_t>(at);
}

std::size_t utf8_prefix_length(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  // s[cut] is the first byte left out; while it is a continuation byte (10xxxxxx), the cut would
  // split a character. For "é" (C3 A9) and a limit of 1, s[1] is A9, so the cut falls back to 0.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::size_t code_point_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next(s, i);
  return n;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (next(s, i) < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

std::size_t display_width(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) width += char_width(next(s, i));
  return width;
}

std::size_t prefix_fitting(std::string_view s, std::size_t columns) {
  std::size_t width = 0;
  std::size_t end = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t w = char_width(next(s, i));
    // A wide character is left out whole: with 2 columns, "a" plus a wide one makes 3, so 1 is
    // returned.
    if (width + w > columns) break;
    width += w;
    end = i;
  }
  return end;
}

std::string shell_word(std::string_view s) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:+@%,=-").find(c) != std::string_view::npos;
  };
  if (!s.empty() && std::all_of(s.begin(), s.end(), plain)) return std::string(s);
  // The empty string comes here too and yields '', which a shell still takes as a word. "it's"
  // becomes 'it'\''s': close, an escaped quote, reopen.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace orvane::text
