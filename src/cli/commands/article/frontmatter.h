// Local article files: a YAML front matter between two "---" lines, one empty
// line, then the article body exactly as YouTrack holds it. Text in, values
// out and back; the commands do the file input and output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "client/models/article.h"

namespace orvane::commands::article {

// The keys of the front matter, in file order. An absent key reads as the
// empty text, the empty list or 0.
struct ArticleFrontmatter {
  std::string id;           // internal id
  std::string id_readable;  // readable id
  std::string summary;
  std::string project;  // project short name
  std::string parent;   // internal id of the parent article
  std::vector<std::string> tags;
  std::int64_t updated = 0;    // epoch milliseconds, as the server reported it
  std::string content_sha256;  // digest of the body when it was last in step

  // The front matter of a fetched article, the digest taken over its content.
  static Result<ArticleFrontmatter> from_article(const models::Article& article);

  bool operator==(const ArticleFrontmatter&) const = default;
};

namespace frontmatter {

struct Document {
  ArticleFrontmatter frontmatter;
  std::string body;
};

// Splits a whole file into its front matter and body.
Result<Document> read(std::string_view file_text);

// The whole file for this front matter and body.
Result<std::string> write(const ArticleFrontmatter& frontmatter, std::string_view body);

// SHA-256 of the bytes as given, 64 lower-case hexadecimal digits. Fails
// only when the crypto library cannot compute a digest at all.
Result<std::string> sha256_hex(std::string_view text);

// The YAML of the front matter alone (what stands between the fences).
Result<std::string> render_yaml(const ArticleFrontmatter& frontmatter);
Result<ArticleFrontmatter> parse_yaml(std::string_view yaml_text);

}  // namespace frontmatter

}  // namespace orvane::commands::article
