/*
 * Scores how alike two names are and picks the best candidate for a mistyped word. jaro() pairs
 * equal bytes that lie near each other and counts those out of order, similarity() raises that
 * score for a shared prefix, and closest_name() keeps the highest score above the threshold.
 */
#include "cli/grammar/suggest.h"

#include <algorithm>

namespace orvane::grammar {
namespace {

// Below this a suggestion is more noise than help.
constexpr double kThreshold = 0.7;

double jaro(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_hit(a.size()), b_hit(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      if (b_hit[j] || a[i] != b[j]) continue;
      a_hit[i] = b_hit[j] = true;
      ++matches;
      break;
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // For "hlep" against "help" there are four pairs, two of them out of step, which makes one
  // transposition: (1 + 1 + 3/4) / 3 = 0.917. The shared "h" then lifts it to 0.925.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_hit[i]) continue;
    while (!b_hit[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) /
         3.0;
}

}  // namespace

double similarity(std::string_view a, std::string_view b) {
  double j = jaro(a, b);
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  // The bonus is at most 0.4 of the gap to 1, so the result cannot pass 1.
  return j + 0.1 * static_cast<double>(prefix) * (1.0 - j);
}

std::optional<std::string> closest_name(std::string_view word,
                                        const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_score = kThreshold;
  for (const auto& c : candidates) {
    double s = similarity(word, c);
    // The strict comparison keeps the earliest of equal candidates.
    if (s > best_score) {
      best_score = s;
      best = c;
    }
  }
  return best;
}

}  // namespace orvane::grammar
