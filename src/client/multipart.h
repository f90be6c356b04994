// multipart/form-data bodies built by hand, so no part gets a content type
// the server did not ask for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::client {

// A multipart/form-data body; the boundary is chosen when it is sent.
struct MultipartForm {
  struct FilePart {
    std::string name;       // the form field, "file" for attachments
    std::string file_name;  // sent as filename="..."; the part has no content type of its own
    std::string bytes;
  };
  std::vector<FilePart> parts;
};

// The body of `form` delimited by `boundary`, sent with the content type
// "multipart/form-data; boundary=" + boundary. The boundary must not occur in
// any part (the client picks one that does not).
std::string encode_multipart(const MultipartForm& form, std::string_view boundary);
// A random boundary that occurs in no name, file name or content of `form`.
std::string choose_boundary(const MultipartForm& form);

}  // namespace orvane::client
