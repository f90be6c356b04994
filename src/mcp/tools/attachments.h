// The logic of the attachment tools: list, download (bytes as Base64),
// upload (a local file or Base64 content) and delete. Content uploads go
// through a private temporary file that is removed before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "mcp/args/issues.h"
#include "mcp/tools/answer.h"

namespace orvane::mcp::tools::issues {

// Uploads larger than this are refused; downloads are not limited.
inline constexpr std::size_t kUploadLimit = 26'214'400;

// Numbers the temporary directories of content uploads within the process.

// What an upload sends, once its arguments are checked.
struct UploadSource {
  struct Path {
    std::string path;  // as the caller gave it
  };
  struct Bytes {
    std::string filename;  // the final component of the caller's file name
    std::string data;
  };
  std::variant<Path, Bytes> value;
};

// Exactly one of `file_path` and `content`; `content` needs a usable
// `filename`, must be canonical standard Base64 and decode to at most
// kUploadLimit bytes. Every refusal is -32602.
McpResult<UploadSource> resolve_upload_source(const AddAttachmentArgs& args);

// Where local paths may be uploaded from: only a server serving its one user
// on this machine reads that user's files.
enum class LocalFiles { allowed, refused };

ToolAnswer list_attachments(ToolClient client, IssueIdArgs args);
// The listed metadata of the issue's attachment plus "content_base64".
ToolAnswer get_attachment(ToolClient client, AttachmentIdArgs args);
// The attachments the server reports as created.
ToolAnswer add_attachment(ToolClient client, AddAttachmentArgs args, LocalFiles local_files);
// {"ok", "issue_id", "attachment_id"}; nothing is checked before or after.
ToolAnswer delete_attachment(ToolClient client, DeleteAttachmentArgs args);

}  // namespace orvane::mcp::tools::issues
