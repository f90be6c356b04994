#include <gtest/gtest.h>

#include "base/text.h"
#include "cli/table.h"

namespace orvane::table {
namespace {

TEST(TableTest, Drawings) {
  struct Case {
    const char* name;
    Table table;
    std::string expected;
  } cases[] = {
      {"nothing at all", Table(), ""},
      {"heading without rows", Table({"TAG", "ID"}),
       "+-----+----+\n"
       "| TAG | ID |\n"
       "+==========+\n"
       "+-----+----+"},
      {"two rows", Table({"TAG", "ID"}).add_row({"a", "1-1"}).add_row({"b", "1-2"}),
       "+-----+-----+\n"
       "| TAG | ID  |\n"
       "+===========+\n"
       "| a   | 1-1 |\n"
       "|-----+-----|\n"
       "| b   | 1-2 |\n"
       "+-----+-----+"},
      {"multi-line cell and a short row", Table({"A", "B"}).add_row({"x\nlonger", "y"}).add_row({"z"}),
       "+--------+---+\n"
       "| A      | B |\n"
       "+============+\n"
       "| x      | y |\n"
       "| longer |   |\n"
       "|--------+---|\n"
       "| z      |   |\n"
       "+--------+---+"},
      {"wide and combining characters", Table({"NAME", "N"}).add_row({"日本", "1"}).add_row({"e\u0301", "2"}),
       "+------+---+\n"
       "| NAME | N |\n"
       "+==========+\n"
       "| 日本 | 1 |\n"
       "|------+---|\n"
       "| e\u0301    | 2 |\n"
       "+------+---+"},
      {"no heading", Table().add_row({"a", "b"}),
       "+---+---+\n"
       "| a | b |\n"
       "+---+---+"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.table.render(), c.expected) << c.name;
}

TEST(TableTest, WrapsToTheWidthOnlyWhenGivenOne) {
  Table t({"ID", "TITLE"});
  t.add_row({"ABC-1", "a rather long title that cannot fit on one narrow terminal line"});
  t.add_row({"ABC-2", "短い日本語のタイトルがここにあります"});
  std::string natural = t.render();
  EXPECT_GT(text::display_width(natural.substr(0, natural.find('\n'))), 40u);

  std::string fitted = t.render(40);
  std::string words;
  std::size_t start = 0;
  while (start <= fitted.size()) {
    std::size_t nl = fitted.find('\n', start);
    std::string line = fitted.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    EXPECT_EQ(text::display_width(line), 40u) << line;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The narrow column keeps its width; the text of the wide one is intact.
  EXPECT_NE(fitted.find("| ABC-1 | a rather long"), std::string::npos) << fitted;
  for (const char* word : {"title", "cannot", "narrow", "terminal", "line"})
    EXPECT_NE(fitted.find(word), std::string::npos) << word;
  EXPECT_EQ(t.render(1000), natural);
}

}  // namespace
}  // namespace orvane::table
