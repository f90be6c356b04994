/*
 * Lists, uploads, downloads and deletes the attachments of an issue. Uploading from a path reads
 * the file and continues in the overload that takes bytes, which sends the form and decodes the
 * reply. Both downloads check whether the server answered with an HTML page in place of the file,
 * one on the complete body and the other on a short head gathered while the chunks stream past.
 */
#include "client/api/attachments.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/text.h"
#include "base/url.h"
#include "client/api/records.h"

namespace orvane::api {
namespace {

// Asked for both when listing and when uploading, so the two replies decode into the same model.
constexpr std::string_view kAttachmentFields = "id,name,url,size,mimeType,created,author(login,fullName)";

std::string attachments_path(std::string_view issue_id) {
  return fmt::format("/api/issues/{}/attachments?fields={}", url::percent_encode_component(issue_id),
                     kAttachmentFields);
}

// Lower-cased ASCII letters, without leading white space.
std::string folded(std::string_view s) {
  return text::ascii_lower(text::trim_start(s));
}

}  // namespace

ApiResult<std::vector<models::Attachment>> list_attachments(const client::Client& client, std::string_view issue_id) {
  return fetch_all_records<models::Attachment>(client, attachments_path(issue_id));
}

ApiResult<std::vector<models::Attachment>> upload_attachment(const client::Client& client, std::string_view issue_id,
                                                             const std::filesystem::path& path) {
  // The whole file is held in memory before anything is sent. A read failure is reported as
  // invalid input with the path in the message.
  auto bytes = fs::read_file(path);
  if (!bytes)
    return std::unexpected(ApiError::invalid(fmt::format("read {}: {}", path.string(), bytes.error().to_string())));
  // A path ending in a slash has no filename part, and a name on disk need not be UTF-8; both are
  // refused here, where the message can still show the full path.
  const std::string file_name = path.filename().string();
  if (file_name.empty() || !text::is_valid_utf8(file_name))
    return std::unexpected(ApiError::invalid(fmt::format("invalid filename: {}", path.string())));
  return upload_attachment(client, issue_id, file_name, std::move(*bytes));
}

ApiResult<std::vector<models::Attachment>> upload_attachment(const client::Client& client, std::string_view issue_id,
                                                             std::string_view file_name, std::string bytes) {
  // Checked again because callers can reach this overload directly, without a path.
  if (file_name.empty() || !text::is_valid_utf8(file_name))
    return std::unexpected(ApiError::invalid(fmt::format("invalid filename: {}", file_name)));
  client::MultipartForm form;
  form.parts.push_back({"file", std::string(file_name), std::move(bytes)});
  const std::string target = attachments_path(issue_id);
  auto reply = client.post_multipart(target, form);
  if (!reply) return std::unexpected(ApiError(std::move(reply).error()));
  // Starts false so that it is set only through decode_reply, and it is read only when decoding
  // failed. It chooses between the client's unread-reply error and the decoding error itself.
  bool refused = false;
  auto attachments = decode_reply<std::vector<models::Attachment>>(client.url_for(target), *reply, client, &refused);
  // The upload was made, whatever its reply's records take.
  if (!attachments && refused) return std::unexpected(ApiError(client.unread_reply(target, "", "")));
  if (!attachments) return std::unexpected(ApiError(std::move(attachments).error()));
  return std::move(*attachments);
}

namespace {

// Takes the URL reported with the downloaded file, not the one the caller asked for, and names the
// content type only when the reply had one.
ApiError html_page_refused(const std::string& url, const std::optional<std::string>& content_type) {
  return ApiError::invalid(fmt::format(
      "attachment download from {} returned an HTML page{} instead of file bytes; the YouTrack web UI was served "
      "rather than the file endpoint",
      url, content_type ? fmt::format(" (Content-Type: {})", *content_type) : ""));
}

}  // namespace

ApiResult<DownloadedFile> download_attachment(const client::Client& client, std::string_view url) {
  auto file = client.download(url);
  if (!file) return std::unexpected(ApiError(std::move(file).error()));
  // The check comes after a successful transfer, since a web page can arrive with a success status
  // and would otherwise be saved as the attachment.
  if (response_is_html(file->content_type, file->bytes))
    return std::unexpected(html_page_refused(file->url, file->content_type));
  return std::move(*file);
}

// The verdict comes only after the transfer, when the sink has already been given the body. A
// caller that gets the HTML error must therefore discard what its sink wrote.
ApiResult<client::StreamedFile> download_attachment_to(const client::Client& client, std::string_view url,
                                                       const client::BodySink& sink) {
  std::string head;  // enough of the body to recognise an HTML page
  auto file = client.download_to(url, [&](std::string_view chunk) {
    // Takes only what is still missing, so the head never exceeds kHtmlSniffBytes however the
    // chunks are cut. The sink still receives every chunk whole, and its result is passed back to
    // the client.
    if (head.size() < kHtmlSniffBytes) head.append(chunk.substr(0, kHtmlSniffBytes - head.size()));
    return sink(chunk);
  });
  if (!file) return std::unexpected(ApiError(std::move(file).error()));
  if (response_is_html(file->content_type, head)) return std::unexpected(html_page_refused(file->url, file->content_type));
  return std::move(*file);
}

// Both ids are encoded separately, so a slash inside one cannot add a path segment.
ApiResult<void> delete_attachment(const client::Client& client, std::string_view issue_id,
                                  std::string_view attachment_id) {
  auto deleted = client.delete_ignore(fmt::format("/api/issues/{}/attachments/{}",
                                                  url::percent_encode_component(issue_id),
                                                  url::percent_encode_component(attachment_id)));
  if (!deleted) return std::unexpected(ApiError(std::move(deleted).error()));
  return {};
}

bool response_is_html(const std::optional<std::string>& content_type, std::string_view body) {
  // A declared type settles the matter alone, and the body is looked at only when there is none:
  // an HTML file served as application/octet-stream is accepted. Matching the start allows for
  // parameters, as in "Text/HTML; charset=utf-8".
  if (content_type) return folded(*content_type).starts_with("text/html");
  // Cutting at a byte count can split a character, so the piece is made valid UTF-8 before it is
  // folded. Folding drops leading white space and case, so a body starting with a newline and
  // "<!DOCTYPE html>" is recognised.
  const std::string head = folded(text::to_valid_utf8(body.substr(0, kHtmlSniffBytes)));
  return head.starts_with("<!doctype html") || head.starts_with("<html");
}

}  // namespace orvane::api
