/*
 * Serves variable lookups through two stored callbacks, one to read and one to remove, which each
 * factory fills for its own source: the process environment or a table in memory. The other
 * queries build on get(), and a default-made object, having neither callback, finds nothing.
 */
#include "base/environment.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace orvane {

Environment Environment::process() {
  Environment e;
  e.lookup_ = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  e.remove_ = [](std::string_view name) {
    const std::string key(name);
    // Unsetting alone would leave the bytes in memory, so they are first wiped in place;
    // explicit_bzero is not optimised away.
    if (char* raw = std::getenv(key.c_str())) explicit_bzero(raw, std::strlen(raw));
    ::unsetenv(key.c_str());
  };
  return e;
}

Environment Environment::fixed(std::map<std::string, std::string> variables) {
  // Shared, so that a variable taken from one copy is gone from all.
  struct Table {
    std::mutex mutex;
    std::map<std::string, std::string, std::less<>> vars;
  };
  auto table = std::make_shared<Table>();
  table->vars.insert(variables.begin(), variables.end());
  Environment e;
  e.lookup_ = [table](std::string_view name) -> std::optional<std::string> {
    std::lock_guard lock(table->mutex);
    auto it = table->vars.find(name);
    if (it == table->vars.end()) return std::nullopt;
    return it->second;
  };
  e.remove_ = [table](std::string_view name) {
    std::lock_guard lock(table->mutex);
    if (auto it = table->vars.find(name); it != table->vars.end()) table->vars.erase(it);
  };
  return e;
}

std::optional<std::string> Environment::get(std::string_view name) const {
  if (!lookup_) return std::nullopt;
  return lookup_(name);
}

bool Environment::is_set_non_empty(std::string_view name) const {
  auto v = get(name);
  return v && !v->empty();
}

std::optional<std::string> Environment::take(std::string_view name) {
  // Copied out before the removal, which wipes the original.
  auto value = get(name);
  if (remove_) remove_(name);
  return value;
}

}  // namespace orvane
