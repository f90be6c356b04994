/*
 * Checks how media types are reduced to a lower-case type without parameters, first for one value
 * and then for each entry of a comma-separated list.
 */
#include "base/media_type.h"

#include <gtest/gtest.h>

namespace orvane::media_type {
namespace {

TEST(MediaTypeTest, EssenceDropsParametersBlanksAndCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"application/json", "application/json"},
      {" \tApplication/JSON ; charset=UTF-8", "application/json"},
      {"text/html;charset=utf-8", "text/html"},
      {"application/json\xC2\xA0", "application/json\xC2\xA0"},  // only space and tab are blanks
      {";x=1", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(essence(in), out) << in;
}

TEST(MediaTypeTest, AcceptedListsEachEntry) {
  EXPECT_EQ(accepted("application/json, TEXT/event-stream;q=0.9,*/*"),
            (std::vector<std::string>{"application/json", "text/event-stream", "*/*"}));
  // An empty entry between commas is kept as an empty string, yet an entirely empty text gives no
  // entries.
  EXPECT_EQ(accepted("a/b,,c/d"), (std::vector<std::string>{"a/b", "", "c/d"}));
  EXPECT_TRUE(accepted("").empty());
}

}  // namespace
}  // namespace orvane::media_type
