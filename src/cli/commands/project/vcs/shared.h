// What the `project vcs` sub-commands share.
#pragma once

#include <string>
#include <string_view>

#include "cli/grammar/command.h"

namespace orvane::commands::project {

// The processor type without its common suffix: "GiteaChangesProcessor" gives
// "Gitea"; a suffix is never removed whole.
std::string short_processor_type(std::string_view type);

}  // namespace orvane::commands::project

namespace orvane::commands::project::vcs {

inline constexpr std::string_view kConfirmationJson = "Emit JSON instead of a one-line confirmation";

// The processor's server-side id as a required positional.
grammar::Arg id_positional();

}  // namespace orvane::commands::project::vcs
