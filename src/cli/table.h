// The one table drawing of the command line: an "=" rule under the heading,
// a "-" rule between body rows, one blank of padding in each cell, cells
// split at newlines, columns as wide as their widest cell in display
// columns. Given a width (standard output is a terminal), columns are
// narrowed and their text wrapped so that the table fits it.
//
//   +-----+-----+
//   | TAG | ID  |
//   +===========+
//   | a   | 1-1 |
//   |-----+-----|
//   | b   | 1-2 |
//   +-----+-----+
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvane::table {

class Table {
 public:
  // An empty heading draws no heading row.
  explicit Table(std::vector<std::string> heading = {});

  Table& add_row(std::vector<std::string> cells);

  // The drawing, lines joined by "\n" with no newline after the last; the
  // empty text for a table with neither heading nor rows.
  std::string render(std::optional<std::size_t> width = std::nullopt) const;

 private:
  std::vector<std::string> heading_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace orvane::table
