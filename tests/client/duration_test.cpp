/*
 * Runs a table of spans through humanize_duration and compares the text, with a day counted as six
 * hours.
 */
#include "client/duration.h"

#include <gtest/gtest.h>

namespace orvane::duration {
namespace {

TEST(Duration, HumanizeCountsSixHourDays) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Seconds short of a minute are dropped, a negative span reads 0m, and zero units are left out:
  // 23400 s is 390 minutes, one day of 360 plus 30, so 1d 30m.
  struct Case {
    milliseconds span;
    const char* text;
  } cases[] = {
      {seconds(0), "0m"},
      {seconds(30), "0m"},
      {milliseconds(500), "0m"},
      {seconds(-600), "0m"},
      {seconds(60), "1m"},
      {seconds(5400), "1h 30m"},
      {seconds(21599), "5h 59m"},
      {seconds(21600), "1d"},
      {seconds(23400), "1d 30m"},
      {seconds(28800), "1d 2h"},
      {seconds(43200), "2d"},
      {std::chrono::minutes(65 * 360 + 61), "65d 1h 1m"},
  };
  for (const auto& c : cases) EXPECT_EQ(humanize_duration(c.span), c.text) << c.span.count();
}

}  // namespace
}  // namespace orvane::duration
