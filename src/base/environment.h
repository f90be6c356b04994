// Environment variables, read from the process or from a fixed table. The
// process table is chosen once, at `main`; everything below reads through
// this seam, so that a test's result never depends on the shell it runs in.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class Environment {
 public:
  // Reads the process environment at each lookup.
  static Environment process();
  static Environment fixed(std::map<std::string, std::string> variables);

  std::optional<std::string> get(std::string_view name) const;
  // Set to something other than the empty text.
  bool is_set_non_empty(std::string_view name) const;
  // The value, then the variable is gone for every copy of this environment
  // (and for child processes): for keys read once. The process's own copy of
  // the bytes is overwritten before it is unset.
  std::optional<std::string> take(std::string_view name);

 private:
  std::function<std::optional<std::string>(std::string_view)> lookup_;
  std::function<void(std::string_view)> remove_;
};

}  // namespace orvane
