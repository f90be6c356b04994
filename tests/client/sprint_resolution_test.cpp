/*
 * Checks how the current sprint of a board is picked from its list. determine_current_sprint is
 * given the moment as a number, and determine_current_sprint_now turns a time point into
 * milliseconds first. trailing_number, which reads the number at the end of a sprint's name, is
 * checked alone, as the choice falls back on it when neither a flag nor the dates decide.
 */
#include "client/sprint_resolution.h"

#include <gtest/gtest.h>

namespace orvane::sprint_resolution {
namespace {

using models::Sprint;

// Puts the flag last, unlike Sprint's own order, so that most cases can leave it out.
Sprint sprint(std::string id, std::string name, std::optional<std::int64_t> start = {},
              std::optional<std::int64_t> finish = {}, bool current = false) {
  return Sprint{std::move(id), std::move(name), current, start, finish, false};
}

// -1 stands for no number. INT64_MAX is still read and one more gives -1, but leading zeros do not
// count towards the overflow. The hyphen in "S-3" is no minus sign.
TEST(SprintResolution, TrailingNumber) {
  struct Case {
    const char* name;
    std::int64_t n;
  } cases[] = {
      {"Sprint 12", 12},   {"Sprint", -1},  {"Sprint 12a", -1},
      {"S-3", 3},          {"2024", 2024},  {"Sprint 007", 7},
      {"", -1},            {"S \u0663", -1},  // an Arabic-Indic digit is no ASCII digit
      {"S 9223372036854775807", INT64_MAX},
      {"S 9223372036854775808", -1},
      {"S 00000000000000000000000001", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(trailing_number(c.name), c.n) << c.name;
}

TEST(SprintResolution, Choice) {
  // In the unit of the sprints' dates: a range of 1 to 2'000'000 holds it.
  const std::int64_t now = 1'000'000;
  // The flag wins, then a date range holding `now`, both ends included, then the highest number,
  // then the later finish, then the place in the list. Numbers compare as numbers, so Sprint 10
  // beats Sprint 9. A start of 0 counts as no date: S1 from 0 to 2'000'000 loses to S2.
  struct Case {
    const char* what;
    std::vector<Sprint> sprints;
    std::optional<std::string> chosen;
  } cases[] = {
      {"empty list", {}, std::nullopt},
      {"flag beats dates",
       {sprint("a", "S1", 1, 2'000'000), sprint("b", "S2"), sprint("c", "S3", {}, {}, true)},
       "c"},
      {"start equals now", {sprint("a", "S9"), sprint("b", "S1", now, now + 5)}, "b"},
      {"finish equals now", {sprint("a", "S9"), sprint("b", "S1", 5, now)}, "b"},
      {"dates of 0 never match", {sprint("a", "S1", 0, 2'000'000), sprint("b", "S2")}, "b"},
      {"missing date never matches", {sprint("a", "S1", 5), sprint("b", "S2")}, "b"},
      {"number order", {sprint("a", "Sprint 9"), sprint("b", "Sprint 10"), sprint("c", "Backlog")},
       "b"},
      {"later finish first",
       {sprint("a", "Sprint 4", 1, 10), sprint("b", "Sprint 4", 1, 20)}, "b"},
      {"finish before none", {sprint("a", "Sprint 4"), sprint("b", "Sprint 4", {}, 5)}, "b"},
      {"stable on ties", {sprint("a", "Sprint 4", {}, 5), sprint("b", "Sprint 4", {}, 5)}, "a"},
      {"too large counts as none",
       {sprint("a", "S 99999999999999999999"), sprint("b", "Backlog", {}, 1)}, "b"},
  };
  for (const auto& c : cases) {
    auto s = determine_current_sprint(c.sprints, now);
    // No sprint becomes nullopt, so that an empty list is compared like the other cases.
    EXPECT_EQ(s ? std::optional<std::string>(s->id) : std::nullopt, c.chosen) << c.what;
  }
}

TEST(SprintResolution, NowUsesThePassedMoment) {
  // At 1500 the range of S1 holds the moment. At 2500 no range does, and S2 wins by its number.
  // The result is read without a check, as a list that is not empty gives a sprint.
  const std::vector<Sprint> sprints{sprint("a", "S1", 1000, 2000), sprint("b", "S2")};
  using std::chrono::milliseconds;
  using std::chrono::system_clock;
  EXPECT_EQ(determine_current_sprint_now(sprints, system_clock::time_point(milliseconds(1500)))->id,
            "a");
  EXPECT_EQ(determine_current_sprint_now(sprints, system_clock::time_point(milliseconds(2500)))->id,
            "b");
  // Before 1970 counts as 0, which no date range holds.
  EXPECT_EQ(determine_current_sprint_now(sprints, system_clock::time_point(milliseconds(-5)))->id,
            "b");
}

}  // namespace
}  // namespace orvane::sprint_resolution
