/*
 * Shortens VCS processor type names and builds the id argument that sub-commands bind to their own
 * member.
 */
#include "cli/commands/project/vcs/shared.h"

namespace orvane::commands::project {

std::string short_processor_type(std::string_view type) {
  // Longest suffix first: "GitVcsChangesProcessor" gives "Git", while trying "ChangesProcessor"
  // earlier would leave "GitVcs".
  for (std::string_view suffix : {"ProjectVcsChangesProcessor", "VcsChangesProcessor", "ChangesProcessor", "Processor"}) {
    if (type.size() > suffix.size() && type.ends_with(suffix)) return std::string(type.substr(0, type.size() - suffix.size()));
  }
  return std::string(type);
}

}  // namespace orvane::commands::project

namespace orvane::commands::project::vcs {

grammar::Arg id_positional() {
  return grammar::Arg("id").value_name("ID").required().help("Server-side processor id (from `vcs list`)");
}

}  // namespace orvane::commands::project::vcs
