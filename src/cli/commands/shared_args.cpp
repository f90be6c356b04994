/*
 * Builds argument definitions without binding them, so a command can add its own into() or further
 * settings such as boolean().
 */
#include "cli/commands/shared_args.h"

#include <string>
#include <utility>

namespace orvane::commands {

grammar::Arg json_flag(std::string_view help) {
  return grammar::Arg("json").long_name("json").flag().help(std::string(help));
}

// The id and the long name are separate because they can differ, as in "branch_spec" and
// "--branch-spec".
grammar::Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help) {
  return grammar::Arg(std::move(id))
      .long_name(std::move(long_name))
      .value_name(std::move(value_name))
      .help(std::move(help));
}

grammar::Arg issue_id_positional() { return grammar::Arg("issue_id").value_name("ISSUE_ID").required(); }

grammar::Arg short_name_positional() { return grammar::Arg("short_name").value_name("SHORT_NAME").required(); }

}  // namespace orvane::commands
