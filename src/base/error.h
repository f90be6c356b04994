// Failures as values: an Error is a chain of messages, outermost first, where
// each layer puts its own lower-case context phrase in front of the cause.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class Error {
 public:
  explicit Error(std::string message);

  // An error that also carries a typed value (for example a ClientError) so
  // that callers further up can recognise the failure, whatever context is
  // added above it.
  template <class T>
  static Error with_detail(std::string message, T detail) {
    Error e(std::move(message));
    e.detail_ = std::make_shared<const std::any>(std::move(detail));
    return e;
  }

  // This error with `phrase` as its new outermost message.
  Error context(std::string phrase) &&;
  Error context(std::string phrase) const&;

  // An error whose outermost message is `message` over the whole chain of `cause`.
  static Error caused_by(std::string message, Error cause);

  const std::string& message() const { return chain_.front(); }
  // Every message below the outermost one, outermost first.
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  const std::vector<std::string>& chain() const { return chain_; }
  // The innermost message.
  const std::string& root_message() const { return chain_.back(); }

  // The typed value attached at the root, when it has type T.
  template <class T>
  const T* detail() const {
    return detail_ ? std::any_cast<T>(detail_.get()) : nullptr;
  }

  // All messages joined by ": " (for logs and single-line reports).
  std::string to_string() const;

 private:
  std::vector<std::string> chain_;
  std::shared_ptr<const std::any> detail_;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// The system's words for an errno value ("Too many open files").
std::string errno_text(int code);

// `result` with `phrase` put in front of its error, if any.
template <class T>
Result<T> with_context(Result<T> result, std::string phrase) {
  if (!result) return std::unexpected(std::move(result).error().context(std::move(phrase)));
  return result;
}

}  // namespace orvane

#define ORVANE_CONCAT_INNER(a, b) a##b
#define ORVANE_CONCAT(a, b) ORVANE_CONCAT_INNER(a, b)

// ORVANE_TRY(expr): returns the error of a Result<void>-like expression.
#define ORVANE_TRY(expr)                                                      \
  do {                                                                        \
    auto&& orvane_try_result = (expr);                                        \
    if (!orvane_try_result)                                                   \
      return std::unexpected(std::move(orvane_try_result).error());           \
  } while (false)

// ORVANE_TRY_ASSIGN(lhs, expr): `lhs = *expr`, or returns its error.
// `lhs` may be a declaration: ORVANE_TRY_ASSIGN(auto value, parse(text));
#define ORVANE_TRY_ASSIGN(lhs, expr) \
  ORVANE_TRY_ASSIGN_IMPL(ORVANE_CONCAT(orvane_try_, __LINE__), lhs, expr)
#define ORVANE_TRY_ASSIGN_IMPL(tmp, lhs, expr)                   \
  auto tmp = (expr);                                             \
  if (!tmp) return std::unexpected(std::move(tmp).error());      \
  lhs = std::move(*tmp)
