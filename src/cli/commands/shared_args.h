// Arguments that many commands declare alike; each caller binds its own member.
#pragma once

#include <string_view>

#include "cli/grammar/command.h"

namespace orvane::commands {

// The --json switch, with the caller's help line.
grammar::Arg json_flag(std::string_view help);

// The project's short name as a required positional.
grammar::Arg short_name_positional();

}  // namespace orvane::commands
