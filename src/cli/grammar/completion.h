// Shell completion scripts written from a grammar.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar/command.h"

namespace orvane::grammar {

enum class Shell { Bash, Elvish, Fish, PowerShell, Zsh };

// "bash", "elvish", "fish", "powershell", "zsh".
std::string_view shell_name(Shell shell);
std::optional<Shell> shell_from_name(std::string_view name);
// The five names with their shells, in the order above.
std::vector<Choice<Shell>> shell_choices();

// The completion script for `shell` that completes `bin` by the grammar of `root`.
std::string completion_script(Shell shell, const Command& root, std::string_view bin);

}  // namespace orvane::grammar
