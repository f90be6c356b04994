// Arguments that many commands declare alike; each caller binds its own member.
#pragma once

#include <string>
#include <string_view>

#include "cli/grammar/command.h"

namespace orvane::commands {

// The --json switch, with the caller's help line.
grammar::Arg json_flag(std::string_view help);

// An option taking one value, its long name and value name spelled out.
grammar::Arg text_option(std::string id, std::string long_name, std::string value_name, std::string help);

// The issue's id as a required positional.
grammar::Arg issue_id_positional();

// The project's short name as a required positional.
grammar::Arg short_name_positional();

}  // namespace orvane::commands
