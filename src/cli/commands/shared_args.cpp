#include "cli/commands/shared_args.h"

#include <string>

namespace orvane::commands {

grammar::Arg json_flag(std::string_view help) {
  return grammar::Arg("json").long_name("json").flag().help(std::string(help));
}

grammar::Arg short_name_positional() { return grammar::Arg("short_name").value_name("SHORT_NAME").required(); }

}  // namespace orvane::commands
