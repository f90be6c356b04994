// One-line log summaries of tool arguments: key=value pieces joined by one
// blank. Values are written as the client sent them, never quoted or escaped;
// free text (bodies, descriptions, file contents) and file paths never go in,
// only flags telling whether they were passed.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::mcp::tools::util {

class Summary {
 public:
  Summary& add(std::string_view key, std::string_view value);
  // Nothing is appended when the value is absent.
  Summary& opt(std::string_view key, const std::optional<std::string>& value);
  Summary& opt(std::string_view key, std::optional<std::uint32_t> value);
  Summary& opt(std::string_view key, std::optional<bool> value);
  // The number of entries of an optional list.
  Summary& opt(std::string_view key, std::optional<std::size_t> count);
  Summary& flag(std::string_view key, bool condition);
  std::string finish() const;

 private:
  std::vector<std::string> pieces_;
};

// The entry count of an optional list, for `Summary::opt`.
template <class T>
std::optional<std::size_t> count_of(const std::optional<std::vector<T>>& list) {
  if (!list) return std::nullopt;
  return list->size();
}

// Every argument record has a `log_summary`, found next to the record.
template <class T>
concept LogArgs = requires(const T& args) {
  { log_summary(args) } -> std::same_as<std::string>;
};

}  // namespace orvane::mcp::tools::util
