// Issue attachments: list, upload (a local file or bytes), download, delete. A download
// answered with the web interface's HTML page instead of the file is refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/api_error.h"
#include "client/client.h"
#include "client/models/content.h"

namespace orvane::api {

using client::DownloadedFile;

ApiResult<std::vector<models::Attachment>> list_attachments(const client::Client& client, std::string_view issue_id);

// Sends the whole file as the form part "file" named by the path's last
// component; returns the attachments as the server lists them in its reply.
// The file is only read, never removed.
ApiResult<std::vector<models::Attachment>> upload_attachment(const client::Client& client, std::string_view issue_id,
                                                             const std::filesystem::path& path);
// The same for bytes held in memory, sent under `file_name` (non-empty UTF-8).
ApiResult<std::vector<models::Attachment>> upload_attachment(const client::Client& client, std::string_view issue_id,
                                                             std::string_view file_name, std::string bytes);

// The bytes behind an attachment's `url` (relative links resolved against
// the base URL).
ApiResult<DownloadedFile> download_attachment(const client::Client& client, std::string_view url);

// The same, handing the bytes to `sink` as they arrive (nothing is held); the
// HTML page check runs once the reply is complete, so the caller keeps what
// the sink received only when this succeeds.
ApiResult<client::StreamedFile> download_attachment_to(const client::Client& client, std::string_view url,
                                                       const client::BodySink& sink);

ApiResult<void> delete_attachment(const client::Client& client, std::string_view issue_id,
                                  std::string_view attachment_id);

inline constexpr std::size_t kHtmlSniffBytes = 64;

// By the Content-Type when there is one (text/html), else by the body's
// first kHtmlSniffBytes bytes (an HTML doctype or <html> tag).
bool response_is_html(const std::optional<std::string>& content_type, std::string_view body);

}  // namespace orvane::api
