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

// Shares `available` columns: narrow columns keep their width, the others
// split what is left evenly.
std::vector<std::size_t> fit(const std::vector<std::size_t>& natural, std::size_t available) {
  std::size_t n = natural.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return natural[a] < natural[b]; });
  std::vector<std::size_t> out(n, 1);
  std::size_t remaining = available;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t left = n - k;
    std::size_t fair = remaining / left;
    if (natural[order[k]] <= fair) {
      out[order[k]] = std::max<std::size_t>(natural[order[k]], 1);
      remaining -= out[order[k]];
      continue;
    }
    std::vector<std::size_t> rest(order.begin() + static_cast<std::ptrdiff_t>(k), order.end());
    std::sort(rest.begin(), rest.end());
    for (std::size_t j = 0; j < rest.size(); ++j)
      out[rest[j]] = std::max<std::size_t>(fair + (j < remaining % left ? 1 : 0), 1);
    break;
  }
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

  auto cell_lines = [&](const std::vector<std::string>& row) {
    std::vector<Lines> out(ncols);
    for (std::size_t c = 0; c < ncols; ++c) out[c] = c < row.size() ? split_lines(row[c]) : Lines{""};
    return out;
  };
  std::vector<std::vector<Lines>> body;
  for (const auto& r : rows_) body.push_back(cell_lines(r));
  std::optional<std::vector<Lines>> head;
  if (!heading_.empty()) head = cell_lines(heading_);

  std::vector<std::size_t> widths(ncols, 0);
  auto measure = [&](const std::vector<Lines>& row) {
    for (std::size_t c = 0; c < ncols; ++c)
      for (const auto& l : row[c]) widths[c] = std::max(widths[c], text::display_width(l));
  };
  if (head) measure(*head);
  for (const auto& r : body) measure(r);

  std::size_t frame = 3 * ncols + 1;  // borders and padding
  std::size_t total = std::accumulate(widths.begin(), widths.end(), frame);
  if (width && total > *width) {
    std::size_t available = *width > frame ? *width - frame : 0;
    widths = fit(widths, std::max(available, ncols));
    auto rewrap = [&](std::vector<Lines>& row) {
      for (std::size_t c = 0; c < ncols; ++c) {
        Lines wrapped;
        for (const auto& l : row[c]) wrap_line(l, widths[c], wrapped);
        row[c] = std::move(wrapped);
      }
    };
    if (head) rewrap(*head);
    for (auto& r : body) rewrap(r);
  }

  std::vector<std::string> out;
  auto draw = [&](const std::vector<Lines>& row) {
    std::size_t height = 1;
    for (const auto& cell : row) height = std::max(height, cell.size());
    for (std::size_t i = 0; i < height; ++i) {
      std::string line = "|";
      for (std::size_t c = 0; c < ncols; ++c) {
        std::string_view l = i < row[c].size() ? std::string_view(row[c][i]) : std::string_view();
        line += ' ';
        line += l;
        line += std::string(widths[c] - std::min(widths[c], text::display_width(l)) + 1, ' ');
        line += '|';
      }
      out.push_back(std::move(line));
    }
  };

  out.push_back(rule(widths, '+', '-', '+', '+'));
  if (head) {
    draw(*head);
    out.push_back(rule(widths, '+', '=', '=', '+'));
  }
  for (std::size_t r = 0; r < body.size(); ++r) {
    if (r > 0) out.push_back(rule(widths, '|', '-', '+', '|'));
    draw(body[r]);
  }
  out.push_back(rule(widths, '+', '-', '+', '+'));

  std::string joined;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += out[i];
  }
  return joined;
}

}  // namespace orvane::table
