// The checks on a request head that decide where the request ends, made
// before its body is read. When two readers of one byte stream (a proxy in
// front and this server) could disagree on that, the bytes after the head
// could be read as a second, smuggled request; such a head is refused and
// the connection closed.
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

// The refusal of a head, given its bytes as received, that folds a field
// line onto the one before (obs-fold): one reader joins the lines, another
// may read the continuation as a field of its own (400). Nothing otherwise.
// The last chunk and trailer of a chunked body, as received, fold the same way.
std::optional<Response> check_head_lines(std::string_view head);

// The refusal of a head whose framing is not HTTP/1.1's, or nothing.
// `version` is 10 or 11. Transfer-Encoding must end in "chunked" (400), name
// it once and no coding besides (501 for one this server does not decode),
// and stands neither beside Content-Length nor in an HTTP/1.0 request (400);
// an HTTP/1.1 request has exactly one Host, any request at most one (400).
std::optional<Response> check_head(unsigned version, std::string_view target, const Headers& headers);

// Whether `extensions`, what follows a chunk's size on its line, are chunk
// extensions as HTTP/1.1 writes them: `;name` or `;name=value`, the value a
// token or a quoted string without control characters, blanks around the
// separators, at most kChunkExtensionLimit bytes in all.
bool valid_chunk_extensions(std::string_view extensions);

// Whether the parser of a chunked body may wait for more, given the bytes it
// left unread (the end of the chunk before, then a chunk line): a line that
// ended with extensions that are not valid holds an open quoted value, which
// the parser would read on past the line's end into whatever follows, until
// a quote came or the read timed out. The last chunk's line waits for its trailer.
bool chunk_line_may_wait(std::string_view unread);

// The refusal of a head that outgrew the header limit, given the bytes
// received of it: 414 while its request line never ended, 431 otherwise.
Response oversized_head(std::string_view received);

}  // namespace orvane::web::http
