// The settings of one YouTrack instance and the choice of the active one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/secret.h"
#include "config_store/instances.h"

namespace orvane::config {

// Where the active configuration came from.
class ConfigSource {
 public:
  struct File {
    std::filesystem::path path;
  };
  struct Instance {
    std::string name;
  };

  ConfigSource(File f) : value_(std::move(f)) {}
  ConfigSource(Instance i) : value_(std::move(i)) {}

  const File* file() const { return std::get_if<File>(&value_); }
  const Instance* instance() const { return std::get_if<Instance>(&value_); }
  std::string label() const;
  // The file it names: the explicit one, or the named instance's in the store
  // found through `env` (the name checked first).
  Result<std::filesystem::path> path(const instances::Environment& env) const;

 private:
  std::variant<File, Instance> value_;
};

struct Config;

struct ActiveConfig;

struct Config {
  std::string url;
  Secret token;
  std::string default_sprint;
  std::string board_name;

  static Result<Config> load(const std::filesystem::path& path);
  static Result<Config> load_or_default(const std::filesystem::path& path);
  // The explicit file when given (the store is not consulted), else the
  // instance named by `instance`, ORVANE_CLI_INSTANCE or the default pointer.
  static Result<ActiveConfig> load_active(const std::optional<std::filesystem::path>& explicit_file,
                                          std::optional<std::string_view> instance,
                                          const instances::Environment& env);

  Status save(const std::filesystem::path& path) const;
  // A named instance's file is found in the store again, through `env`.
  Status save_to(const ConfigSource& source, const instances::Environment& env) const;
  Status set_value(std::string_view key, std::string_view value);
  // What save() checks before it writes, with nothing written (for dry runs).
  Status check_savable() const;

  // The YAML text written by save(); also what `config view` shows.
  Result<std::string> to_yaml() const;
  static Result<Config> from_yaml(std::string_view text);

  Config clone() const;
};

struct ActiveConfig {
  Config config;
  ConfigSource source;
};

}  // namespace orvane::config
