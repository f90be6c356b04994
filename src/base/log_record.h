// What a log event is made of: a level, a target, a message, named fields and
// the spans it happened in. The filter and the line writers work on these.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::log {

// Ordered from the most severe to the most verbose.
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);

// "error", "warn", "info", "debug" or "trace", in any letter case.
std::optional<Level> parse_level(std::string_view word);

// A field value. A default-constructed value marks a field that is declared
// but not recorded yet; writers leave such fields out.
class Value {
 public:
  using Variant = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double, bool>;

  Value() = default;
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(bool b) : v_(b) {}
  Value(double d) : v_(d) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T n) {
    if constexpr (std::is_signed_v<T>)
      v_ = static_cast<std::int64_t>(n);
    else
      v_ = static_cast<std::uint64_t>(n);
  }

  bool recorded() const { return !std::holds_alternative<std::monostate>(v_); }
  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

struct Field {
  std::string name;
  Value value;
};

struct SpanRecord {
  std::string name;
  std::vector<Field> fields;
};

struct Record {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  std::span<const Field> fields;
  // The enabled spans the event happened in, outermost first.
  std::vector<SpanRecord> spans;
};

}  // namespace orvane::log
