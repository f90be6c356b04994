#include "mcp/tools/answer.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace orvane::mcp::tools {

ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done, util::JsonValue made) {
  util::JsonValue answer = util::JsonValue::object();
  answer["ok"] = true;
  for (const auto& member : made.items()) answer[member.key()] = member.value();
  if (!unread.id.empty() && !answer.contains("id")) answer["id"] = unread.id;
  if (!unread.id_readable.empty() && !answer.contains("idReadable")) answer["idReadable"] = unread.id_readable;
  const std::string size = unread.bytes == 0 ? std::string() : fmt::format(" ({} bytes)", unread.bytes);
  answer["note"] = fmt::format(
      "{}; YouTrack's reply{} was too large for the service to read, so this answer is made without it. "
      "The write was made: do not repeat it.",
      done, size);
  const client::RoomScope outside(nullptr);
  return util::json(answer);
}

ToolAnswer written_unread(const client::ClientError::Unread& unread, std::string_view done) {
  return written_unread(unread, done, util::JsonValue::object());
}

ToolAnswer written_unanswered(const client::Client& client) {
  // Told to the reply budget as an unread reply is, so that its refusal
  // does not end the call.
  const client::ClientError unread = client.unread_reply("", "", "");
  return written_unread(*unread.as_unread(), "Made every write of this call");
}

ToolAnswer failed(const api::ApiError& failure) {
  const client::ClientError::Unread* unread = unread_write(failure);
  if (!unread) return std::unexpected(internal(failure));
  // Which write it was tells what the call made: it and those before it.
  return written_unread(*unread, fmt::format("Wrote to {} (after every earlier write of this call; nothing after it "
                                             "was sent)",
                                             unread->url));
}

}  // namespace orvane::mcp::tools
