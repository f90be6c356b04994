/*
 * Lists, downloads, uploads and deletes the attachments of an issue. An upload is first reduced by
 * resolve_upload_source to either a local path or a decoded name and bytes, and add_attachment
 * then sends it through the matching helper. Both helpers end in attachments_answer, which reports
 * a finished write as made even when its answer does not fit. A download finds the file in the
 * issue's list, fetches it and encodes it as Base64, charging the text to the call's room before
 * building it.
 */
#include "mcp/tools/attachments.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "client/api/attachments.h"

namespace orvane::mcp::tools::issues {

namespace {

namespace stdfs = std::filesystem;

// Turns an errno value into the system's text for it.
std::string os_error_text(int code) { return std::error_code(code, std::system_category()).message(); }

// Standard Base64 with canonical "=" padding. The diagnostics name the first
// fault a left-to-right reading meets, so that a client can find it.
std::expected<std::string, std::string> decode_content(std::string_view text) {
  // Built once, on the first call, and indexed by the byte as unsigned, so that bytes above 127
  // stay within the 256 entries. A value of -1 marks a byte outside the alphabet.
  static const std::array<int, 256> table = [] {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<int, 256> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
    return t;
  }();
  // Symbols end at the first "="; without one, find gives npos and min turns it into the full
  // length.
  const std::size_t symbols = std::min(text.find('='), text.size());
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (table[byte] < 0) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", byte, i));
  }
  const std::size_t pad = text.size() - symbols;
  // From the first "=" on, nothing else may follow, and the last group needs at least two symbols
  // before it. "QQ=A" fails the first rule at offset 2, "QUJD=" the second at offset 4.
  if (text.find_first_not_of('=', symbols) != std::string_view::npos || (pad > 0 && symbols % 4 < 2))
    return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", static_cast<int>('='), symbols));
  // A single symbol left over carries 6 bits, too few for a byte.
  if (pad == 0 && symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  // The last group must be filled up to four: two symbols need two "=", three need one, a full
  // group none. "QQ" and "QQ=" are therefore both refused.
  if (pad != (4 - symbols % 4) % 4) return std::unexpected(std::string("Invalid padding"));

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    // Each symbol adds 6 bits, and a byte is taken off the top whenever 8 are waiting. For "QUI=",
    // 16 and 20 give 1044, whose upper bits are 65 ("A") with 4 left; adding 8 gives 66 ("B") with
    // 2 left. At most 12 bits wait at once, so the 24-bit mask drops only bits already written
    // out.
    acc = (acc << 6 | static_cast<std::uint32_t>(table[static_cast<unsigned char>(text[i])])) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>(acc >> bits & 0xff);
    }
  }
  // The 2 or 4 bits left over must be zero, so that each content has just one accepted spelling.
  // "QQ==" decodes to "A", but "QR==" leaves a 1 behind and is refused at offset 1.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    const auto last = static_cast<unsigned char>(text[symbols - 1]);
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.", last, symbols - 1));
  }
  return out;
}

// The final component of `name` read as a path: directory parts and "."
// dropped, trailing separators ignored; none for "", a root, "." or "..".
std::optional<std::string> final_component(std::string_view name) {
  // Only "/" separates parts. "a/b/./" gives "b", since the empty part and "." do not replace what
  // was found before, while "a/.." ends on ".." and gives none.
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

McpError invalid(std::string message) { return error::invalid_params(std::move(message)); }

// Called with the outcome of an upload already attempted, hence the answer path for writes.
ToolAnswer attachments_answer(const client::Client& client, api::ApiResult<std::vector<models::Attachment>> created) {
  return written_json_or_internal(client, created);
}

// The refusal for hosted use comes first, before the file system is touched, so the answer tells
// nothing about whether the path exists.
ToolAnswer upload_path(const client::Client& client, const std::string& issue_id, const std::string& path,
                       LocalFiles local_files) {
  if (local_files == LocalFiles::refused)
    return std::unexpected(invalid(
        "file_path is not accepted by the hosted service, which cannot read files on your machine; send the "
        "file's bytes as base64 `content` together with `filename` instead"));
  // stat reads the path as a C string and would stop at the NUL, checking a different file from
  // the one named.
  if (path.find('\0') != std::string::npos) return std::unexpected(invalid("file_path holds a NUL character"));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(invalid(fmt::format("cannot read {}: {}", path, os_error_text(errno))));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // A file of exactly kUploadLimit bytes is still accepted.
  if (size > kUploadLimit)
    return std::unexpected(invalid(fmt::format("{} is {} bytes, which exceeds the {}-byte limit", path, size, kUploadLimit)));
  return attachments_answer(client, api::upload_attachment(client, issue_id, stdfs::path(path)));
}

ToolAnswer upload_bytes(const client::Client& client, const std::string& issue_id, UploadSource::Bytes bytes) {
  // A NUL would cut the name short in the form's part header.
  if (bytes.filename.find('\0') != std::string::npos)
    return std::unexpected(error::internal_error_text("file name contained an unexpected NUL byte"));
  return attachments_answer(client, api::upload_attachment(client, issue_id, bytes.filename, std::move(bytes.data)));
}

}  // namespace

// The checks run from cheap to costly: the choice of source, then the file name, and only then the
// decoding. A filename given along with file_path is ignored.
McpResult<UploadSource> resolve_upload_source(const AddAttachmentArgs& args) {
  if (!args.file_path && !args.content) return std::unexpected(invalid("provide a file_path or base64 content to upload"));
  if (args.file_path && args.content) return std::unexpected(invalid("provide either file_path or content, not both"));
  if (args.file_path) return UploadSource{UploadSource::Path{*args.file_path}};
  if (!args.filename) return std::unexpected(invalid("filename is required when uploading base64 content"));
  std::optional<std::string> name = final_component(*args.filename);
  if (!name) return std::unexpected(invalid("filename is not a valid file name"));
  auto data = decode_content(*args.content);
  if (!data) return std::unexpected(invalid(fmt::format("content is not valid base64: {}", data.error())));
  // The limit applies to the decoded bytes, not to the longer Base64 text.
  if (data->size() > kUploadLimit)
    return std::unexpected(
        invalid(fmt::format("attachment is {} bytes, which exceeds the {}-byte limit", data->size(), kUploadLimit)));
  return UploadSource{UploadSource::Bytes{std::move(*name), std::move(*data)}};
}

ToolAnswer list_attachments(ToolClient client, IssueIdArgs args) {
  return json_or_internal(api::list_attachments(*client, args.issue_id));
}

ToolAnswer get_attachment(ToolClient client, AttachmentIdArgs args) {
  auto listed = api::list_attachments(*client, args.issue_id);
  if (!listed) return std::unexpected(internal(listed.error()));
  // Looking it up in the issue's own list also proves that it belongs there.
  const models::Attachment* found = nullptr;
  for (const models::Attachment& attachment : *listed)
    if (attachment.id == args.attachment_id) {
      // The pointer refers into listed, which must stay alive and unchanged until the answer is
      // built.
      found = &attachment;
      break;
    }
  if (found == nullptr)
    return std::unexpected(invalid(fmt::format("no attachment with id {} on issue {}", args.attachment_id, args.issue_id)));

  auto file = api::download_attachment(*client, found->url);
  if (!file) return std::unexpected(internal(file.error()));
  // Its text is built within the call's room, and the download freed and
  // given back once encoded, before the answer is written of it.
  const std::size_t encoded = (file->bytes.size() + 2) / 3 * 4;
  // Base64 writes 4 characters for every 3 bytes begun, so 10 bytes need 16, and one more is asked
  // for the terminator. Without a room there is no limit to ask.
  if (const json::Room* room = client::current_room(); room && !(*room)(json::heap_block(encoded + 1)))
    return std::unexpected(error::internal_error_text("the attachment's text outgrew the call's room"));
  std::string content = base64::encode(file->bytes);
  // The size is noted before the swap empties the string. Swapping with a temporary frees the
  // buffer at once, where clear() could keep its capacity, so the memory is really gone when it is
  // given back.
  const std::size_t downloaded = file->bytes.size();
  std::string().swap(file->bytes);
  client->give_back_reply(downloaded);
  json::Json result = json::Json::object();
  result["id"] = found->id;
  result["name"] = found->name;
  result["url"] = found->url;
  result["size"] = found->size;
  result["mimeType"] = found->mimeType;
  result["content_base64"] = std::move(content);
  return util::json(result);
}

// Arguments are checked before local_files is looked at, so a call with both sources gets that
// error even where paths are refused.
ToolAnswer add_attachment(ToolClient client, AddAttachmentArgs args, LocalFiles local_files) {
  McpResult<UploadSource> source = resolve_upload_source(args);
  if (!source) return std::unexpected(std::move(source).error());
  if (const auto* path = std::get_if<UploadSource::Path>(&source->value))
    return upload_path(*client, args.issue_id, path->path, local_files);
  // Taking the alternative from the moved variant lets the decoded bytes be moved along instead of
  // copied.
  return upload_bytes(*client, args.issue_id, std::get<UploadSource::Bytes>(std::move(source->value)));
}

// The answer repeats the ids as given.
ToolAnswer delete_attachment(ToolClient client, DeleteAttachmentArgs args) {
  if (auto done = api::delete_attachment(*client, args.issue_id, args.attachment_id); !done)
    return std::unexpected(internal(done.error()));
  json::Json result = json::Json::object();
  result["ok"] = true;
  result["issue_id"] = args.issue_id;
  result["attachment_id"] = args.attachment_id;
  return util::json(result);
}

}  // namespace orvane::mcp::tools::issues
