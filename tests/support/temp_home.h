// A fresh temporary home directory for one test, removed afterwards. The
// instance store is pointed at it through store_environment(); the process
// environment is left alone unless a test sets a variable itself.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "config_store/instances.h"

namespace orvane::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // <home>/.config/orvane-cli
  std::filesystem::path store() const { return root_ / ".config" / "orvane-cli"; }
  // HOME is this directory; XDG_CONFIG_HOME and ORVANE_CLI_INSTANCE are unset.
  instances::Environment store_environment() const { return {.home = root_, .xdg_config_home = std::nullopt, .instance = std::nullopt}; }

  // Sets (or, with nullopt, unsets) a variable until the end of the test.
  void set_env(const std::string& name, std::optional<std::string> value);

  // Writes a file below the home, creating its directories.
  void write(const std::filesystem::path& relative, const std::string& content) const;
  std::string read(const std::filesystem::path& relative) const;
  // Everything below the home: each file's relative path with its content,
  // each directory's with a trailing "/" and no content.
  std::map<std::string, std::string> snapshot() const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace orvane::testing
