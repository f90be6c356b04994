// The per-user instance store: one "config-<name>.yml" per YouTrack instance
// and the default pointer "config.yml", in <config home>/orvane-cli.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::instances {

// The variables the store depends on, as the caller read them (raw bytes;
// none when unset), so that the store itself never reads the process.
struct Environment {
  std::optional<std::filesystem::path> home;             // HOME
  std::optional<std::filesystem::path> xdg_config_home;  // XDG_CONFIG_HOME
  std::optional<std::string> instance;                   // ORVANE_CLI_INSTANCE
};

// The configuration home: XDG_CONFIG_HOME when set and not empty, else $HOME/.config.
Result<std::filesystem::path> xdg_config_home(const Environment& env);

// The store directory inside the configuration home.
Result<std::filesystem::path> store_dir(const Environment& env);

// The name rule: a lower-case ASCII letter, then lower-case letters, digits and '-'.
Status validate_instance_name(std::string_view name);

// Refuses names that would change what a path built from them points at
// ("/", "\", NUL, control characters, "." and ".."). Capitals pass: they only
// break the name rule, which loading does not enforce.
Status check_name_is_path_safe(std::string_view name);

// The first label of the URL's host, as an instance name.
Result<std::string> derive_instance_from_url(std::string_view base_url);

// The first of option, environment and pointer that is not blank, trimmed.
std::optional<std::string> resolve_instance_name(std::optional<std::string_view> option,
                                                 std::optional<std::string_view> environment,
                                                 std::optional<std::string_view> pointer);

// Writes `content` to `path` with owner-only permissions, creating missing
// parent directories; the file is replaced atomically.
Status write_secure(const std::filesystem::path& path, std::string_view content);

// The record stored in "config.yml".
struct DefaultPointer {
  std::string default_name;
};

class Instances {
 public:
  explicit Instances(std::filesystem::path dir) : dir_(std::move(dir)) {}

  static Result<Instances> on_disk(const Environment& env);

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path instance_path(std::string_view name) const;
  bool instance_exists(std::string_view name) const;
  std::filesystem::path default_pointer_path() const;

  Result<std::optional<std::string>> read_default_pointer() const;
  Status write_default_pointer(std::string_view name) const;
  Result<std::vector<std::string>> list() const;
  // Named remove() because `delete` is a keyword.
  Status remove(std::string_view name) const;
  // The option, else the environment's instance, else the default pointer.
  Result<std::string> resolve(std::optional<std::string_view> option, const Environment& env) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace orvane::instances
