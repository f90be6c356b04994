/*
 * Checks the one-line text that sums up a tool call's arguments: name=value pieces joined by one
 * blank, with values written raw and unset optionals left out.
 */
#include "mcp/args/summary.h"

#include <gtest/gtest.h>

namespace orvane::mcp::tools::util {
namespace {

TEST(SummaryTest, PiecesJoinedByOneBlankWithValuesUnquoted) {
  EXPECT_EQ(Summary().finish(), "");
  EXPECT_EQ(Summary().opt("a", std::optional<std::string>()).finish(), "");
  // A set optional shows even when it holds 0 or false; skip and sprints are unset, so they leave
  // neither a piece nor a second blank.
  EXPECT_EQ(Summary()
                .add("query", "project: P a=b")
                .opt("top", std::optional<std::uint32_t>(0))
                .opt("skip", std::optional<std::uint32_t>())
                .opt("create", std::optional<bool>(false))
                .opt("sprints", std::optional<bool>())
                .opt("ids", std::optional<std::size_t>(3))
                .flag("has_text", true)
                .add("empty", "")
                .add("multi", "line\nbreak")
                .finish(),
            "query=project: P a=b top=0 create=false ids=3 has_text=true empty= multi=line\nbreak");
}

TEST(SummaryTest, CountOfAnOptionalList) {
  // An absent list counts as nullopt and an empty one as 0.
  EXPECT_EQ(count_of(std::optional<std::vector<std::string>>()), std::nullopt);
  EXPECT_EQ(count_of(std::optional<std::vector<std::string>>(std::vector<std::string>{})), 0u);
  EXPECT_EQ(count_of(std::optional<std::vector<std::string>>({"a", "b"})), 2u);
}

}  // namespace
}  // namespace orvane::mcp::tools::util
