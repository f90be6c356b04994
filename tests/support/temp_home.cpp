/*
 * Makes a uniquely named directory, reads and writes files below it, and undoes the test's changes
 * on destruction. set_env records in `saved_` what a variable held before, and the destructor
 * walks that map to restore or unset each one before it removes the tree.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvane::testing {

TempHome::TempHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-home-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
}

TempHome::~TempHome() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The error_code overload reports a failed removal without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempHome::set_env(const std::string& name, std::optional<std::string> value) {
  // Only the first change is recorded: a variable that was unset, then set to "1" and to "2", ends
  // up unset again.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

void TempHome::write(const std::filesystem::path& relative, const std::string& content) const {
  auto full = root_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
}

std::string TempHome::read(const std::filesystem::path& relative) const {
  std::ifstream in(root_ / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> TempHome::snapshot() const {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
    const std::string relative = std::filesystem::relative(entry.path(), root_).string();
    if (entry.is_directory()) {
      // The slash tells an empty directory from an empty file.
      out[relative + "/"] = "";
    } else {
      out[relative] = read(relative);
    }
  }
  return out;
}

}  // namespace orvane::testing
