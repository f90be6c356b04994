#include "cli/table.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "base/text.h"

namespace orvane::table {
namespace {

using Lines = std::vector<std::string>;

Lines split_lines(std::string_view cell) {
  Lines out;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = cell.find('\n', start);
    out.emplace_back(cell.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

std::size_t first_char_length(std::string_view s) {
  auto lead = static_cast<unsigned char>(s.front());
  std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(len, s.size());
}

// One line broken into pieces of at most `width` columns, at blanks where
// possible; a word wider than the column is cut at a character boundary.
void wrap_line(std::string_view line, std::size_t width, Lines& out) {
  if (text::display_width(line) <= width) {
    out.emplace_back(line);
    return;
  }
  std::string current;
  std::size_t current_width = 0;
  auto flush = [&] {
    out.push_back(current);
    current.clear();
    current_width = 0;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(i, end - i);
    std::size_t w = text::display_width(word);
    std::size_t needed = current.empty() ? w : current_width + 1 + w;
    if (needed <= width) {
      if (!current.empty()) {
        current += ' ';
        ++current_width;
      }
      current += word;
      current_width += w;
    } else {
      if (!current.empty()) flush();
      while (text::display_width(word) > width) {
        std::size_t cut = text::prefix_fitting(word, width);
        if (cut == 0) cut = first_char_length(word);  // wider than the column: it goes alone
        out.emplace_back(word.substr(0, cut));
        word.remove_prefix(cut);
      }
      current = std::string(word);
      current_width = text::display_width(word);
    }
    i = end + 1;
  }
  if (!current.empty() || out.empty()) flush();
}

// Widths between `floor` and `cap` per column adding up to at most `budget`:
// every width rises to one common level where its bounds allow, and what the
// level leaves over goes one column at a time, left to right.
std::vector<std::size_t> level_between(const std::vector<std::size_t>& floor, const std::vector<std::size_t>& cap,
                                       std::size_t budget) {
  std::size_t n = floor.size();
  auto at = [&](std::size_t level) {
    std::size_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += std::clamp(level, floor[i], cap[i]);
    return sum;
  };
  std::size_t level = 0;
  for (std::size_t top = *std::max_element(cap.begin(), cap.end()); level < top && at(level + 1) <= budget;) ++level;
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = std::clamp(level, floor[i], cap[i]);
  std::size_t used = at(level);
  for (std::size_t i = 0; i < n && used < budget; ++i)
    if (out[i] < cap[i]) ++out[i], ++used;
  return out;
}

// Shares `available` columns as a person would: a column whose widest cell
// fits an equal share of what is free keeps its full width; the others share
// the rest, each first getting room for its longest word where all of those
// fit (else as much of it as an even share allows), then more up to its width.
std::vector<std::size_t> fit(const std::vector<std::size_t>& natural, const std::vector<std::size_t>& longest_word,
                             std::size_t available) {
  std::size_t n = natural.size();
  std::vector<bool> kept(n, false);
  std::size_t remaining = available;
  for (bool changed = true; changed;) {
    changed = false;
    std::size_t left = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), false));
    if (left == 0) break;
    for (std::size_t i = 0; i < n; ++i)
      if (!kept[i] && natural[i] <= remaining / left) {
        kept[i] = changed = true;
        remaining -= natural[i];
      }
  }
  std::vector<std::size_t> out(natural);
  std::vector<std::size_t> shared;
  for (std::size_t i = 0; i < n; ++i)
    if (!kept[i]) shared.push_back(i);
  if (shared.empty()) return out;

  std::vector<std::size_t> ones(shared.size(), 1), words, caps;
  for (std::size_t i : shared) {
    words.push_back(std::clamp<std::size_t>(longest_word[i], 1, std::max<std::size_t>(natural[i], 1)));
    caps.push_back(std::max<std::size_t>(natural[i], 1));
  }
  std::size_t budget = std::max(remaining, shared.size());
  std::vector<std::size_t> floors = level_between(ones, words, budget);
  std::vector<std::size_t> widths = level_between(floors, caps, budget);
  for (std::size_t k = 0; k < shared.size(); ++k) out[shared[k]] = widths[k];
  return out;
}

std::string rule(const std::vector<std::size_t>& widths, char left, char fill, char cross, char right) {
  std::string out(1, left);
  for (std::size_t c = 0; c < widths.size(); ++c) {
    if (c > 0) out += cross;
    out += std::string(widths[c] + 2, fill);
  }
  out += right;
  return out;
}

// A row's cells, each split into its lines; missing cells are empty.
using Row = std::vector<Lines>;

Row split_row(const std::vector<std::string>& cells, std::size_t ncols) {
  Row out(ncols);
  for (std::size_t c = 0; c < ncols; ++c) out[c] = c < cells.size() ? split_lines(cells[c]) : Lines{""};
  return out;
}

// Per column, the widest line and the widest word.
struct ColumnSizes {
  std::vector<std::size_t> widths;
  std::vector<std::size_t> longest_word;
};

void measure(const Row& row, ColumnSizes& sizes) {
  for (std::size_t c = 0; c < row.size(); ++c)
    for (const auto& l : row[c]) {
      sizes.widths[c] = std::max(sizes.widths[c], text::display_width(l));
      std::string_view rest = l;
      while (!rest.empty()) {
        std::size_t blank = rest.find(' ');
        sizes.longest_word[c] = std::max(sizes.longest_word[c], text::display_width(rest.substr(0, blank)));
        rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
      }
    }
}

void rewrap(Row& row, const std::vector<std::size_t>& widths) {
  for (std::size_t c = 0; c < row.size(); ++c) {
    Lines wrapped;
    for (const auto& l : row[c]) wrap_line(l, widths[c], wrapped);
    row[c] = std::move(wrapped);
  }
}

// The row's lines, as tall as its tallest cell, each cell padded to its column.
void draw(const Row& row, const std::vector<std::size_t>& widths, Lines& out) {
  std::size_t height = 1;
  for (const auto& cell : row) height = std::max(height, cell.size());
  for (std::size_t i = 0; i < height; ++i) {
    std::string line = "|";
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string_view l = i < row[c].size() ? std::string_view(row[c][i]) : std::string_view();
      line += ' ';
      line += l;
      line += std::string(widths[c] - std::min(widths[c], text::display_width(l)) + 1, ' ');
      line += '|';
    }
    out.push_back(std::move(line));
  }
}

std::string join_lines(const Lines& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace

Table::Table(std::vector<std::string> heading) : heading_(std::move(heading)) {}

Table& Table::add_row(std::vector<std::string> cells) {
  rows_.push_back(std::move(cells));
  return *this;
}

std::string Table::render(std::optional<std::size_t> width) const {
  std::size_t ncols = heading_.size();
  for (const auto& r : rows_) ncols = std::max(ncols, r.size());
  if (ncols == 0) return {};

  std::vector<Row> body;
  for (const auto& r : rows_) body.push_back(split_row(r, ncols));
  std::optional<Row> head;
  if (!heading_.empty()) head = split_row(heading_, ncols);

  ColumnSizes sizes{std::vector<std::size_t>(ncols, 0), std::vector<std::size_t>(ncols, 0)};
  if (head) measure(*head, sizes);
  for (const auto& r : body) measure(r, sizes);
  std::vector<std::size_t> widths = std::move(sizes.widths);

  std::size_t frame = 3 * ncols + 1;  // borders and padding
  std::size_t total = std::accumulate(widths.begin(), widths.end(), frame);
  if (width && total > *width) {
    std::size_t available = *width > frame ? *width - frame : 0;
    widths = fit(widths, sizes.longest_word, std::max(available, ncols));
    if (head) rewrap(*head, widths);
    for (auto& r : body) rewrap(r, widths);
  }

  Lines out;
  out.push_back(rule(widths, '+', '-', '+', '+'));
  if (head) {
    draw(*head, widths, out);
    out.push_back(rule(widths, '+', '=', '=', '+'));
  }
  for (std::size_t r = 0; r < body.size(); ++r) {
    if (r > 0) out.push_back(rule(widths, '|', '-', '+', '|'));
    draw(body[r], widths, out);
  }
  out.push_back(rule(widths, '+', '-', '+', '+'));
  return join_lines(out);
}

}  // namespace orvane::table
