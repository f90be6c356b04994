// `list`: issues matching filters (or a raw query), grouped by project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "cli/commands/common.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/models/issue.h"

namespace orvane::cli {

enum class ListGroupBy { Project, None };

struct ListArgs {
  std::optional<std::string> sprint;
  std::optional<std::string> assignee;
  std::optional<std::string> issue_type;
  std::optional<std::string> query;
  std::optional<std::uint32_t> top;
  std::optional<std::uint32_t> skip;
  bool all = false;  // accepted for old scripts; paging is the default
  bool include_resolved = false;
  ListGroupBy group_by = ListGroupBy::Project;
  bool custom_fields = false;
  bool json = false;
};

}  // namespace orvane::cli

namespace orvane::commands::list {

// The sort keys: the text before the last "-", and the number after it (0
// when there is none or it does not parse).
std::string_view project_prefix(std::string_view id_readable);
std::uint64_t issue_number(std::string_view id_readable);

void apply_grouping(std::vector<models::Issue>& issues, cli::ListGroupBy group_by);
void render_issues_table(const std::vector<models::Issue>& issues, cli::Context& ctx);
std::vector<json::Json> flatten_issues_for_json(const std::vector<models::Issue>& issues, bool custom_fields);

Status list(const cli::ListArgs& args, const config::Config& config, const client::Client& client,
            cli::Context& ctx);

struct Family {
  using Args = cli::ListArgs;
  static constexpr std::string_view name = "list";
  static grammar::Command command();
  static Status run(Args args, cli::Context& ctx);
};

}  // namespace orvane::commands::list
