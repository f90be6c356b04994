// The checks that decide where a request ends: on its head, before its body
// is read, and on the lines of a chunked body as they are read. When two
// readers of one byte stream (a proxy in front and this server) could
// disagree on that, the bytes after the request could be read as a second,
// smuggled one; such a request is refused and the connection closed.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "web/http/message.h"

namespace orvane::web::http {

// The longest request target served; a longer one is 414.
inline constexpr std::size_t kTargetLimit = 8 * 1024;
// The longest extensions of one chunk read; longer ones are 400.
inline constexpr std::size_t kChunkExtensionLimit = 4 * 1024;
// The most field lines a head may have; past it, 431. Browsers and MCP
// clients send 10 to 30, a proxy adds a few. The parser builds each field it
// reads, at a cost of its own that the head's bytes do not bound.
inline constexpr std::size_t kHeadFieldLimit = 100;

// A head's lines, read as its bytes arrive in whatever pieces: how many
// ended, whether one after the first starts with a blank (a field line
// folded onto the one before, or a blank before the first field), and where
// the head ends, at its first empty line after the first. A line ends at its
// LF, a CR before it or not.
class HeadLines {
 public:
  // Reads the next bytes received, up to the head's end; how many of them
  // are the head's (none once it ended).
  std::size_t take(std::string_view bytes);
  bool ended() const { return ended_; }
  bool folded() const { return folded_; }
  // The head's bytes read so far.
  std::size_t bytes() const { return bytes_; }
  // The lines that ended, the request line first, the head's closing empty
  // line aside.
  std::size_t lines() const { return lines_; }
  // The field lines that ended.
  std::size_t fields() const { return lines_ > 0 ? lines_ - 1 : 0; }

 private:
  std::size_t bytes_ = 0;
  std::size_t lines_ = 0;
  std::size_t line_length_ = 0;  // of the line not yet ended
  char last_ = 0;                // its last byte
  bool ended_ = false;
  bool folded_ = false;
};

// The refusal (400) of a head, given its bytes as received, in which a line
// after the first starts with a blank (space or tab): a field line folded
// onto the one before (obs-fold), or a blank before the first field. One
// reader joins or drops such a line, another may read it as a field of its
// own. A line ends at its LF, a CR before it or not. Nothing otherwise.
// Given the last chunk and trailer of a chunked body as received (the CRLF
// ending the chunk before, the last chunk's line, the trailer), a folded
// trailer line is refused the same way.
std::optional<Response> check_head_lines(std::string_view head);
// The same of a head as HeadLines read it.
std::optional<Response> check_head_lines(const HeadLines& head);

// The refusal of a head whose framing is not HTTP/1.1's, or whose target
// is too long, or nothing. `version` is 10 or 11. Transfer-Encoding must end
// in "chunked" (400), name it once and no coding besides (501 for one this
// server does not decode), and stands neither beside Content-Length nor in
// an HTTP/1.0 request (400); an HTTP/1.1 request has exactly one Host, any
// request at most one (400); a target over kTargetLimit is 414.
std::optional<Response> check_head(unsigned version, std::string_view target, const Headers& headers);

// Whether `extensions`, what follows a chunk's size on its line, are chunk
// extensions as HTTP/1.1 writes them: `;name` or `;name=value`, the value a
// token or a quoted string (no control character in it but a tab, a
// backslash escaping the byte after it), blanks around the separators, at
// most kChunkExtensionLimit bytes in all.
bool valid_chunk_extensions(std::string_view extensions);

// Whether the parser of a chunked body may wait for more, given the bytes it
// left unread while it asks for more: the CRLF ending the chunk before, if
// still there, then a chunk line. Until that line has ended, yes. Once it
// has, only when what follows its hex size is valid_chunk_extensions: the
// last chunk's line waits so for its trailer. Any other ended line is to be
// refused at once: the parser waits on it only when it reads an open quoted
// value on past the line's end, into whatever follows (another request's
// bytes), until a quote came or the read timed out.
bool chunk_line_may_wait(std::string_view unread);

// The refusal of a head that outgrew its `limit` of bytes, given its lines
// received: 414 while its request line never ended, 431 otherwise, with a
// sentence that names the limit.
Response oversized_head(const HeadLines& received, std::size_t limit);
// The refusal (431) of a head of more than kHeadFieldLimit field lines.
Response too_many_fields();

}  // namespace orvane::web::http
