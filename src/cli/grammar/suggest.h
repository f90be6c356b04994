// "Did you mean" for mistyped command and option names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::grammar {

// Jaro-Winkler similarity of two names, from 0 (nothing alike) to 1 (equal).
double similarity(std::string_view a, std::string_view b);

// The candidate most similar to `word`, when one is similar enough to be a
// likely typo.
std::optional<std::string> closest_name(std::string_view word,
                                        const std::vector<std::string>& candidates);

}  // namespace orvane::grammar
