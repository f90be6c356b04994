/*
 * Turns the variant held by an ApiError into text or into a general Error, and composes messages
 * that operations share. A client error answers for itself; the other kinds are worded here.
 */
#include "client/api_error.h"

#include <fmt/format.h>

namespace orvane::api {

std::string ApiError::message() const {
  if (const auto* c = as_client()) return c->message();
  if (const auto* b = as_board_not_found()) return fmt::format("board '{}' not found", b->board);
  if (const auto* s = as_sprint_not_found())
    return fmt::format("sprint '{}' not found on board '{}'", s->sprint, s->board);
  // Reached only for Invalid. An alternative added to the variant needs its own branch above, here
  // and in debug_string, or std::get throws std::bad_variant_access.
  return std::get<Invalid>(value_).message;
}

std::optional<std::string> ApiError::cause() const {
  if (const auto* c = as_client()) return c->cause();
  return std::nullopt;
}

std::string ApiError::debug_string() const {
  if (const auto* c = as_client()) return fmt::format("Client({})", c->debug_string());
  if (const auto* b = as_board_not_found()) return fmt::format("BoardNotFound({:?})", b->board);
  if (const auto* s = as_sprint_not_found()) return fmt::format("SprintNotFound({:?}, {:?})", s->sprint, s->board);
  return fmt::format("Invalid({:?})", std::get<Invalid>(value_).message);
}

Error ApiError::to_error() const {
  // With a cause, the cause is the inner error and message() the context laid over it; without
  // one, the message stands alone.
  if (auto c = cause()) return Error::with_detail(*c, *this).context(message());
  return Error::with_detail(message(), *this);
}

ApiError ambiguous(std::string_view kind, std::string_view name, const std::vector<std::string>& candidates) {
  return ApiError::invalid(fmt::format(
      "{} '{}' is ambiguous: {} candidates share that name ({}); this command will not guess which one you mean",
      kind, name, candidates.size(), fmt::join(candidates, ", ")));
}

std::string suggestion(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  return fmt::format(" (did you mean: {})", fmt::join(names, ", "));
}

ApiError require_permission(ApiError error, std::string_view permission, std::string_view action) {
  const auto* c = error.as_client();
  // as_client gives null for the other kinds, so an Invalid passes through unchanged whatever its
  // text says.
  if (c && c->is_status(403))
    return ApiError::invalid(fmt::format(
        "permission denied: {} requires the '{}' permission for your YouTrack account", action, permission));
  return error;
}

}  // namespace orvane::api
