// The error of every REST operation, and the helpers that shape its messages.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "client/client.h"

namespace orvane::api {

class ApiError {
 public:
  struct BoardNotFound {
    std::string board;
  };
  struct SprintNotFound {
    std::string sprint;
    std::string board;
  };
  // Every message composed by the operations layer; its text is the whole message.
  struct Invalid {
    std::string message;
  };

  // Implicit: a transport failure passes through unchanged (ORVANE_TRY works across).
  ApiError(client::ClientError e) : value_(std::move(e)) {}
  ApiError(BoardNotFound b) : value_(std::move(b)) {}
  ApiError(SprintNotFound s) : value_(std::move(s)) {}
  ApiError(Invalid i) : value_(std::move(i)) {}
  static ApiError invalid(std::string message) { return ApiError(Invalid{std::move(message)}); }

  const client::ClientError* as_client() const { return std::get_if<client::ClientError>(&value_); }
  const BoardNotFound* as_board_not_found() const { return std::get_if<BoardNotFound>(&value_); }
  const SprintNotFound* as_sprint_not_found() const { return std::get_if<SprintNotFound>(&value_); }
  const Invalid* as_invalid() const { return std::get_if<Invalid>(&value_); }

  // A Client error's own text, "board '{}' not found", "sprint '{}' not found
  // on board '{}'", or the Invalid message.
  std::string message() const;
  // Only a Client error of the decode or transport kind has one.
  std::optional<std::string> cause() const;
  // The variant's name and members: "BoardNotFound(\"b\")", "Client(Status(...))".
  std::string debug_string() const;
  // The message over its cause, with this ApiError attached as the detail.
  Error to_error() const;

 private:
  std::variant<client::ClientError, BoardNotFound, SprintNotFound, Invalid> value_;
};

template <class T>
using ApiResult = std::expected<T, ApiError>;

// The failure of the daily sync: the steps already done, in order, and what stopped it.
struct DailySyncFailure {
  std::vector<std::string> completed;
  ApiError error;

  std::string message() const { return error.message(); }
};

// "{kind} '{name}' is ambiguous: {n} candidates share that name ({a, b}); this
// command will not guess which one you mean".
ApiError ambiguous(std::string_view kind, std::string_view name, const std::vector<std::string>& candidates);

// "" for no names, otherwise " (did you mean: a, b)".
std::string suggestion(const std::vector<std::string>& names);

// An HTTP 403 becomes "permission denied: {action} requires the '{permission}'
// permission for your YouTrack account"; every other error is returned as it is.
ApiError require_permission(ApiError error, std::string_view permission, std::string_view action);

}  // namespace orvane::api
