// The result of a successful parse: for each argument id in scope of a
// command, where its value came from and its values, plus the chosen
// sub-command's own result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace orvane::grammar {

enum class ValueSource { Default, Env, CommandLine };

struct MatchedArg {
  ValueSource source = ValueSource::Default;
  std::vector<std::string> values;  // switches hold "true"/"false"
  unsigned occurrences = 0;         // on the command line
};

class Matches {
 public:
  // Records `arg` under `id`, replacing what was there.
  void set(std::string id, MatchedArg arg);
  void set_subcommand(std::string name, Matches matches);

  // The argument as matched; null for an id the command does not know.
  const MatchedArg* find(std::string_view id) const;
  // Given on the command line or by its environment variable.
  bool is_present(std::string_view id) const;
  std::optional<ValueSource> source(std::string_view id) const;

  const std::string& subcommand_name() const { return sub_name_; }
  const Matches* subcommand() const { return sub_.get(); }

  // Typed readers for turning a parse into a record. An id the command does
  // not know gives "the following required argument was not provided: {id}".
  Result<bool> get_flag(std::string_view id) const;
  Result<std::uint8_t> get_count(std::string_view id) const;
  Result<std::optional<std::string>> get_one(std::string_view id) const;
  Result<std::string> get_required(std::string_view id) const;
  Result<std::vector<std::string>> get_many(std::string_view id) const;
  Result<std::optional<std::filesystem::path>> get_path(std::string_view id) const;
  Result<std::optional<bool>> get_bool(std::string_view id) const;
  Result<std::optional<std::uint64_t>> get_unsigned(std::string_view id) const;
  Result<std::optional<std::uint32_t>> get_u32(std::string_view id) const;
  Result<std::optional<std::int64_t>> get_signed(std::string_view id) const;

 private:
  Result<const MatchedArg*> known(std::string_view id) const;

  std::map<std::string, MatchedArg, std::less<>> args_;
  std::string sub_name_;
  std::shared_ptr<const Matches> sub_;
};

// The error of a record conversion that found no sub-command.
Error missing_subcommand_error();

}  // namespace orvane::grammar
