// `project vcs list|show|add|update|delete`: the VCS integration processors
// of one project. The server keeps them as one list, so every write sends the
// whole list back (see client/api/vcs.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "cli/grammar/command.h"
#include "cli/grammar/matches.h"
#include "client/client.h"

namespace orvane::cli {

struct Context;

struct ProjectVcsListArgs {
  std::string short_name;
  bool enabled_only = false;
  bool json = false;
  bool operator==(const ProjectVcsListArgs&) const = default;
};
struct ProjectVcsShowArgs {
  std::string short_name;
  std::string id;
  bool json = false;
  bool operator==(const ProjectVcsShowArgs&) const = default;
};
struct ProjectVcsAddArgs {
  std::string short_name;
  std::string server;
  std::string path;
  std::optional<std::string> branch_spec;
  bool disabled = false;
  bool json = false;
  bool operator==(const ProjectVcsAddArgs&) const = default;
};
struct ProjectVcsUpdateArgs {
  std::string short_name;
  std::string id;
  std::optional<bool> enabled;
  std::optional<std::string> path;
  std::optional<std::string> branch_spec;
  bool json = false;
  bool operator==(const ProjectVcsUpdateArgs&) const = default;
};
struct ProjectVcsDeleteArgs {
  std::string short_name;
  std::string id;
  bool json = false;
  bool operator==(const ProjectVcsDeleteArgs&) const = default;
};
using ProjectVcsCommands =
    std::variant<ProjectVcsListArgs, ProjectVcsShowArgs, ProjectVcsAddArgs, ProjectVcsUpdateArgs, ProjectVcsDeleteArgs>;

}  // namespace orvane::cli

namespace orvane::commands::project {

// The `vcs` group's grammar and the record of a parsed `vcs` command line.
grammar::Command vcs_command();

Status vcs_run(const cli::ProjectVcsCommands& command, const client::Client& client, cli::Context& ctx);
Status vcs_list(const cli::ProjectVcsListArgs& args, const client::Client& client, cli::Context& ctx);
Status vcs_show(const cli::ProjectVcsShowArgs& args, const client::Client& client, cli::Context& ctx);
Status vcs_add(const cli::ProjectVcsAddArgs& args, const client::Client& client, cli::Context& ctx);
Status vcs_update(const cli::ProjectVcsUpdateArgs& args, const client::Client& client, cli::Context& ctx);
Status vcs_delete(const cli::ProjectVcsDeleteArgs& args, const client::Client& client, cli::Context& ctx);

// The processor type without its common suffix: "GiteaChangesProcessor" gives
// "Gitea"; a suffix is never removed whole.
std::string short_processor_type(std::string_view type);

}  // namespace orvane::commands::project
