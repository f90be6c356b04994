/*
 * Judges whether a request's end can be read in only one way, from its head and its chunk lines,
 * and builds the error response when it cannot. HeadLines is the one part with state: it takes the
 * head in pieces of any size, and its counts then serve check_head_lines and oversized_head.
 * check_head runs its rules in a fixed order and returns the first refusal. The chunk checks keep
 * nothing between calls and read the bytes they are given afresh.
 */
#include "web/http/framing.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace orvane::web::http {
namespace {

Response bad_request() { return text_response(400, "Bad Request"); }

// The codings of every Transfer-Encoding field, in order, empty list elements dropped.
std::vector<std::string_view> transfer_codings(const Headers& headers) {
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : headers.items()) {
    if (!text::ascii_iequals(name, "transfer-encoding")) continue;
    std::string_view rest = value;
    while (true) {
      const auto comma = rest.find(',');
      // At the last element comma is npos, and substr(0, npos) takes all that is left before the
      // loop ends. "gzip, ,chunked" gives "gzip" and "chunked". The results are views of the field
      // values, so they are usable only while those strings live.
      std::string_view coding = text::trim_blanks(rest.substr(0, comma));
      if (!coding.empty()) codings.push_back(coding);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return codings;
}

std::optional<Response> check_transfer_encoding(unsigned version, const Headers& headers) {
  if (headers.count("transfer-encoding") == 0) return std::nullopt;
  // Tested before the codings are parsed, so "gzip, chunked" beside a Content-Length is 400, not
  // 501.
  if (version < 11 || headers.count("content-length") > 0) return bad_request();
  const std::vector<std::string_view> codings = transfer_codings(headers);
  // A field of nothing but commas is present yet gives no codings; empty() must be tested first,
  // as back() needs an element.
  if (codings.empty() || !text::ascii_iequals(codings.back(), "chunked")) return bad_request();
  // The last coding is known to be "chunked", so only those before it are searched: "chunked,
  // chunked" is 400, while "gzip, chunked" gets past here to the 501.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i)
    if (text::ascii_iequals(codings[i], "chunked")) return bad_request();
  if (codings.size() > 1) return text_response(501, "Not Implemented");
  return std::nullopt;
}

bool token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool blank(unsigned char c) { return c == ' ' || c == '\t'; }

// The text a quoted string may hold as it is, and after a backslash.
bool quoted_text(unsigned char c) {
  // The two gaps, 0x22 and 0x5C, are the quote and the backslash, which the quoted-string reader
  // handles before it asks here.
  return blank(c) || c == 0x21 || (c >= 0x23 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E) || c >= 0x80;
}
bool quoted_pair(unsigned char c) { return blank(c) || (c >= 0x21 && c <= 0x7E) || c >= 0x80; }

}  // namespace

std::size_t HeadLines::take(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && !ended_) {
    // A line length of 0 means this byte opens its line, even when the line before ended in an
    // earlier piece.
    if (line_length_ == 0 && lines_ > 0 && blank(static_cast<unsigned char>(bytes[at]))) folded_ = true;
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) {
      // The line goes on in the next piece, so its length and last byte are kept. A CR ending one
      // piece and an LF opening the next still make an empty line: length 1, with last_ holding
      // the CR.
      line_length_ += bytes.size() - at;
      last_ = bytes.back();
      at = bytes.size();
      break;
    }
    const std::size_t length = line_length_ + (end - at);
    const char before = end > at ? bytes[end - 1] : last_;
    // An empty line that comes first is counted as a line and does not end the head.
    if ((length == 0 || (length == 1 && before == '\r')) && lines_ > 0)
      ended_ = true;
    else
      ++lines_;
    line_length_ = 0;
    at = end + 1;
  }
  bytes_ += at;
  return at;
}

std::optional<Response> check_head_lines(std::string_view head) {
  HeadLines lines;
  lines.take(head);
  return check_head_lines(lines);
}

std::optional<Response> check_head_lines(const HeadLines& head) {
  if (head.folded()) return bad_request();
  return std::nullopt;
}

bool valid_chunk_extensions(std::string_view extensions) {
  if (extensions.size() > kChunkExtensionLimit) return false;
  std::size_t at = 0;
  const std::size_t end = extensions.size();
  // Reads without a bounds check, so callers must first know that at < end.
  auto byte = [&] { return static_cast<unsigned char>(extensions[at]); };
  auto skip_blanks = [&] {
    while (at < end && blank(byte())) ++at;
  };
  auto token = [&] {
    const std::size_t start = at;
    while (at < end && token_char(byte())) ++at;
    return at > start;
  };
  auto quoted = [&] {
    ++at;  // the opening quote
    while (at < end) {
      const unsigned char c = byte();
      if (c == '"') {
        ++at;
        return true;
      }
      if (c == '\\') {
        // Steps onto the escaped byte, and the shared increment below steps past it, so an escaped
        // quote does not close the string.
        if (++at == end || !quoted_pair(byte())) return false;
      } else if (!quoted_text(c)) {
        return false;
      }
      ++at;
    }
    return false;
  };
  // Each pass reads one extension, and true is returned only at the end of input between two of
  // them. Empty input and trailing blanks pass; ";" fails for want of a name and ";a=" for want of
  // a value.
  while (true) {
    skip_blanks();
    if (at == end) return true;
    if (byte() != ';') return false;
    ++at;
    skip_blanks();
    if (!token()) return false;
    skip_blanks();
    if (at == end || byte() != '=') continue;
    ++at;
    skip_blanks();
    if (at == end) return false;
    if (!(byte() == '"' ? quoted() : token())) return false;
  }
}

bool chunk_line_may_wait(std::string_view unread) {
  // Left in place, this CRLF would be found below as the end of an empty chunk line.
  if (unread.starts_with("\r\n")) unread.remove_prefix(2);
  const std::size_t end = unread.find("\r\n");
  if (end == std::string_view::npos) return true;
  const std::string_view line = unread.substr(0, end);
  // A line of hex digits alone gives npos, which min turns into the line's length, so that substr
  // yields an empty view instead of throwing. "1A;x=1" gives 2, and ";x=1" is checked.
  const std::size_t size_end = std::min(line.find_first_not_of("0123456789abcdefABCDEF"), line.size());
  return valid_chunk_extensions(line.substr(size_end));
}

std::optional<Response> check_head(unsigned version, std::string_view target, const Headers& headers) {
  if (auto refused = check_transfer_encoding(version, headers)) return refused;
  const std::size_t hosts = headers.count("host");
  if (hosts > 1 || (hosts == 0 && version >= 11)) return bad_request();
  if (target.size() > kTargetLimit) return text_response(414, "URI Too Long");
  return std::nullopt;
}

Response oversized_head(const HeadLines& received, std::size_t limit) {
  if (received.lines() == 0) return text_response(414, "URI Too Long");
  return text_response(431, fmt::format("Request Header Fields Too Large: a request head may hold at most {} KiB",
                                        limit / 1024));
}

Response too_many_fields() {
  return text_response(431, fmt::format("Request Header Fields Too Large: a request head may have at most {} field "
                                        "lines",
                                        kHeadFieldLimit));
}

}  // namespace orvane::web::http
