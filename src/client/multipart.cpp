/*
 * Builds a file upload body in memory. choose_boundary() comes first and searches the form for its
 * candidate; encode_multipart() then writes the parts between boundary lines without checking the
 * boundary again.
 */
#include "client/multipart.h"

#include <fmt/format.h>

#include <random>

namespace orvane::client {

std::string encode_multipart(const MultipartForm& form, std::string_view boundary) {
  // Quotes and line breaks in names are percent-encoded, as browsers do, so a
  // file name cannot end the header or add one.
  auto quoted = [](std::string_view s) {
    std::string out;
    for (char c : s) {
      if (c == '"')
        out += "%22";
      else if (c == '\r')
        out += "%0D";
      else if (c == '\n')
        out += "%0A";
      else
        out += c;
    }
    return out;
  };
  std::string body;
  for (const auto& part : form.parts) {
    // The empty line after the header ends it; the part's bytes follow unchanged, and the line
    // break after them belongs to the next delimiter.
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\n\r\n", boundary,
                        quoted(part.name), quoted(part.file_name));
    body += part.bytes;
    body += "\r\n";
  }
  body += fmt::format("--{}--\r\n", boundary);
  return body;
}

std::string choose_boundary(const MultipartForm& form) {
  static constexpr char hex[] = "0123456789abcdef";
  std::random_device rd;
  for (;;) {
    std::string boundary = "----orvane-";
    for (int i = 0; i < 32; ++i) boundary += hex[rd() % 16];
    bool clash = false;
    // Raw names are enough to search: quoting adds only sequences starting with '%', which the
    // boundary does not contain, so it cannot create a match.
    for (const auto& p : form.parts)
      clash = clash || p.bytes.find(boundary) != std::string::npos || p.name.find(boundary) != std::string::npos ||
              p.file_name.find(boundary) != std::string::npos;
    if (!clash) return boundary;
  }
}

}  // namespace orvane::client
