/*
 * Compares rendered tables with exact drawings and, where a full drawing would say too little,
 * takes the output apart again to check its rules. Rows are added to a Table first and render then
 * draws it, at its natural size or within a given width. Widths are counted in terminal columns,
 * not bytes, through text::display_width. The tests move from plain shapes to wrapping and end
 * with a nine-column table measured on four terminal widths.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/text.h"
#include "cli/table.h"

namespace orvane::table {
namespace {

// An empty table draws nothing, and no drawing ends in a newline. Cells missing from a short row
// are left blank. Padding follows display width: the two wide characters fill the 4 columns of
// NAME, while e with its combining accent takes one and is padded by three.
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
  // The precondition for the rest of the test: the natural drawing is wider than 40, so fitting it
  // really has to wrap.
  std::string natural = t.render();
  EXPECT_GT(text::display_width(natural.substr(0, natural.find('\n'))), 40u);

  std::string fitted = t.render(40);
  std::string words;
  std::size_t start = 0;
  // Visits the last line too, which has no newline after it and ends the loop through the break. A
  // trailing newline in the drawing would produce an empty final line of width 0 and fail the
  // check for 40.
  while (start <= fitted.size()) {
    std::size_t nl = fitted.find('\n', start);
    std::string line = fitted.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    EXPECT_EQ(text::display_width(line), 40u) << line;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The narrow column keeps its width; the text of the wide one is intact.
  EXPECT_NE(fitted.find("| ABC-1 | a rather long"), std::string::npos) << fitted;
  // Wrapping has to break between words, so these must be found in one piece.
  for (const char* word : {"title", "cannot", "narrow", "terminal", "line"})
    EXPECT_NE(fitted.find(word), std::string::npos) << word;
  // The width is a limit, not a target: with room to spare the table is not stretched.
  EXPECT_EQ(t.render(1000), natural);
}

// One exact drawing per common terminal width, so that a line wrapped one
// word early or late shows.
TEST(TableTest, ExactLayoutsAtCommonWidths) {
  Table t({"ID", "Summary", "Assignee", "Notes"});
  t.add_row({"ABC-1", "Estimation dialog loses focus after saving the form twice in a row", "Ann Lee",
             "seen on the board view and in the issue list when the sprint is closed"});
  t.add_row({"ABC-22", "Export the board as CSV", "unassigned", "N/A"});
  // The newline inside the last cell is a forced break, kept in addition to those made by
  // wrapping.
  t.add_row({"ABC-333", "Search ignores quoted phrases", "Bo Ekström", "regression since 2.1\nneeds a test"});
  // ID and Assignee keep their natural 7 and 10 columns while Summary and Notes share what is
  // left. At 80, five bars and the two fixed columns with their padding (9 and 12) leave 54, so 27
  // each, or 25 for text. At 120 it is 94, so 47 each and 45 for text: "the" would bring the first
  // summary line to 46 and moves down.
  struct Case {
    std::size_t width;
    std::string expected;
  } cases[] = {
      {50,
       "+---------+------------+------------+------------+\n"
       "| ID      | Summary    | Assignee   | Notes      |\n"
       "+================================================+\n"
       "| ABC-1   | Estimation | Ann Lee    | seen on    |\n"
       "|         | dialog     |            | the board  |\n"
       "|         | loses      |            | view and   |\n"
       "|         | focus      |            | in the     |\n"
       "|         | after      |            | issue list |\n"
       "|         | saving the |            | when the   |\n"
       "|         | form twice |            | sprint is  |\n"
       "|         | in a row   |            | closed     |\n"
       "|---------+------------+------------+------------|\n"
       "| ABC-22  | Export the | unassigned | N/A        |\n"
       "|         | board as   |            |            |\n"
       "|         | CSV        |            |            |\n"
       "|---------+------------+------------+------------|\n"
       "| ABC-333 | Search     | Bo Ekstr\u00f6m | regression |\n"
       "|         | ignores    |            | since 2.1  |\n"
       "|         | quoted     |            | needs a    |\n"
       "|         | phrases    |            | test       |\n"
       "+---------+------------+------------+------------+"},
      {80,
       "+---------+---------------------------+------------+---------------------------+\n"
       "| ID      | Summary                   | Assignee   | Notes                     |\n"
       "+==============================================================================+\n"
       "| ABC-1   | Estimation dialog loses   | Ann Lee    | seen on the board view    |\n"
       "|         | focus after saving the    |            | and in the issue list     |\n"
       "|         | form twice in a row       |            | when the sprint is closed |\n"
       "|---------+---------------------------+------------+---------------------------|\n"
       "| ABC-22  | Export the board as CSV   | unassigned | N/A                       |\n"
       "|---------+---------------------------+------------+---------------------------|\n"
       "| ABC-333 | Search ignores quoted     | Bo Ekstr\u00f6m | regression since 2.1      |\n"
       "|         | phrases                   |            | needs a test              |\n"
       "+---------+---------------------------+------------+---------------------------+"},
      {120,
       "+---------+-----------------------------------------------+------------+-----------------------------------------------+\n"
       "| ID      | Summary                                       | Assignee   | Notes                                         |\n"
       "+======================================================================================================================+\n"
       "| ABC-1   | Estimation dialog loses focus after saving    | Ann Lee    | seen on the board view and in the issue list  |\n"
       "|         | the form twice in a row                       |            | when the sprint is closed                     |\n"
       "|---------+-----------------------------------------------+------------+-----------------------------------------------|\n"
       "| ABC-22  | Export the board as CSV                       | unassigned | N/A                                           |\n"
       "|---------+-----------------------------------------------+------------+-----------------------------------------------|\n"
       "| ABC-333 | Search ignores quoted phrases                 | Bo Ekstr\u00f6m | regression since 2.1                          |\n"
       "|         |                                               |            | needs a test                                  |\n"
       "+---------+-----------------------------------------------+------------+-----------------------------------------------+"},
  };
  for (const auto& c : cases) EXPECT_EQ(t.render(c.width), c.expected) << c.width;
}

// The issue list's table on terminals of several widths: it fills the width,
// a narrow column keeps its width, a word is cut only when wider than its
// column, and none is cut when every column's longest word fits.
TEST(TableTest, FitsTheIssueListToATerminal) {
  const std::vector<std::vector<std::string>> rows = {
      {"1", "DEMO-1", "Bug", "In Progress", "1d 2h", "3h", "Sprint 12", "Ann Lee",
       "Estimation dialog loses focus after saving"},
      {"2", "DEMO-2", "Feature", "Open", "N/A", "N/A", "N/A", "unassigned", "Export the board as CSV"},
      {"3", "DEMO-3", "Task", "Fixed", "4h", "1w 2d", "N/A", "Bo Ekström", "Search ignores quoted phrases"},
  };
  // The natural drawing needs 106 columns of text plus 28 for bars and padding, 134 in all, so
  // even the widest case below has to wrap.
  Table t({"#", "ID", "Type", "Status", "Estimation", "Spent Time", "Sprint", "Assignee", "Title"});
  for (const auto& r : rows) t.add_row(r);

  struct Case {
    std::size_t width;
    bool narrow_columns_whole;  // "#" and "ID" keep their full width
    // The longest words need 1+6+7+8+10+5+6+10+10 = 63 columns; with 28 for ten bars and nine
    // paddings of 2 that makes 91. Hence true at 95 and false at 80. Changing a cell in rows may
    // move this limit.
    bool every_word_whole;      // the longest words of all columns fit together
  } cases[] = {{120, true, true}, {95, true, true}, {80, true, false}, {50, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    std::string drawn = t.render(c.width);
    std::vector<std::string> lines;
    std::istringstream in(drawn);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (const auto& line : lines) EXPECT_EQ(text::display_width(line), c.width) << line;

    // Column widths from the top border, and every blank-separated piece of each column.
    std::vector<std::size_t> widths;
    // Starts behind the first corner and measures up to the next one, less the two padding blanks:
    // corners at 0 and 4 give 4 - 1 - 2 = 1 for "#". Byte positions equal columns here because the
    // border is plain ASCII.
    for (std::size_t at = 1, next; (next = lines[0].find('+', at)) != std::string::npos; at = next + 1)
      widths.push_back(next - at - 2);
    // The loops below index widths and pieces up to 8, so any other count has to stop the test
    // here.
    ASSERT_EQ(widths.size(), 9u);
    std::vector<std::set<std::string>> pieces(9);
    for (const auto& line : lines) {
      // Leaves out the borders, which start with + and the row separators, which start with |-. A
      // line of text has a padding blank after its bar.
      if (line[0] != '|' || line[1] == '-') continue;
      std::size_t column = 0;
      std::string cell;
      std::istringstream cells(line.substr(1));
      // The column limit keeps pieces from being indexed past its end should a line hold more bars
      // than expected.
      while (std::getline(cells, cell, '|') && column < 9) {
        std::istringstream words(cell);
        for (std::string w; words >> w;) pieces[column].insert(w);
        ++column;
      }
    }
    if (c.narrow_columns_whole) {
      EXPECT_EQ(std::vector<std::size_t>(widths.begin(), widths.begin() + 2), (std::vector<std::size_t>{1, 6}));
    }
    // Has to repeat the heading given to t in the same order, since col indexes both this list and
    // the cells of each row.
    std::vector<std::string> heading = {"#", "ID", "Type", "Status", "Estimation", "Spent Time", "Sprint", "Assignee", "Title"};
    for (std::size_t col = 0; col < 9; ++col) {
      std::vector<std::string> texts = {heading[col]};
      for (const auto& r : rows) texts.push_back(r[col]);
      for (const auto& text : texts) {
        std::istringstream words(text);
        for (std::string w; words >> w;) {
          // Where the longest words cannot all fit, a word wider than its column may be cut and is
          // skipped. A word exactly as wide as the column is still checked, and must have been
          // found whole among the pieces.
          if (!c.every_word_whole && text::display_width(w) > widths[col]) continue;
          EXPECT_TRUE(pieces[col].count(w)) << "\"" << w << "\" split in a column of " << widths[col];
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvane::table
