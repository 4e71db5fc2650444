/*
 * Turns the cell array into the bytes for one terminal update, or into a centred notice when the
 * screen does not fit. SetRows has to come before Resized, which measures the terminal against
 * rows_. Both set fresh_, which makes the next Frame clear the terminal and draw everything. Frame
 * only appends to the caller's string and writes nothing itself.
 */
#include "platform/posix/output.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tl {
namespace {

// The attributes are reset first, since many terminals erase with the current background colour.
constexpr std::string_view kClear = "\x1b[0m\x1b[H\x1b[2J";

}  // namespace

// An unknown height (0) gives 25 rows; heights of 24 and 10 both give 24, and Resized then finds
// 10 too small.
int TerminalOutput::RowsFor(TerminalSize size) {
  return size.rows > 0 && size.rows < kScreenRows ? kScreenRows - 1 : kScreenRows;
}

void TerminalOutput::SetRows(int rows) {
  rows_ = rows;
  RenderStyle style = renderer_.Style();
  style.rows = rows;
  renderer_.SetStyle(style);
  fresh_ = true;
}

void TerminalOutput::Resized(TerminalSize size) {
  size_ = size;
  // A size the terminal does not tell is taken to fit.
  tooSmall_ = size.columns > 0 && size.rows > 0 && (size.columns < kScreenColumns || size.rows < rows_);
  fresh_ = true;
}

std::string TerminalOutput::Notice(int rows, TerminalSize size) {
  return "Tomelark Viewer needs a terminal of at least " + std::to_string(kScreenColumns) +
         " columns and " + std::to_string(rows) + " rows; this one has " +
         std::to_string(size.columns) + " columns and " + std::to_string(size.rows) + " rows.";
}

void TerminalOutput::Frame(const uint16_t* cells, CursorState cursor, std::string& out) {
  if (fresh_) {
    fresh_ = false;
    out += kClear;
    renderer_.Invalidate();
    noticeShown_ = false;
  }
  if (!tooSmall_) {
    renderer_.Render(cells, cursor, out);
    return;
  }
  if (noticeShown_) return;
  noticeShown_ = true;
  // The notice, broken at blanks to the terminal's width and centred.
  const std::string text = Notice(rows_, size_);
  const auto width = static_cast<size_t>(std::max(1, size_.columns));
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty() && lines.size() < static_cast<size_t>(std::max(1, size_.rows))) {
    size_t take = rest.size();
    if (take > width) {
      // Position width itself is searched too, so a word ending at the edge stays: width 21 gives
      // "Tomelark Viewer needs", width 20 only "Tomelark Viewer". A word with no blank before it
      // is cut at the width, so take is never 0 and the loop ends.
      const size_t blank = rest.rfind(' ', width);
      take = blank == std::string_view::npos || blank == 0 ? width : blank;
    }
    lines.push_back(rest.substr(0, take));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  out += "\x1b[?25l";
  const int count = static_cast<int>(lines.size());
  // Terminal rows and columns count from 1: 2 lines on 10 rows start at row 5.
  const int top = std::max(1, (size_.rows - count) / 2 + 1);
  for (int i = 0; i < count; ++i) {
    const std::string_view line = lines[static_cast<size_t>(i)];
    const int length = static_cast<int>(line.size());
    const int column = size_.columns > length ? (size_.columns - length) / 2 + 1 : 1;
    out += "\x1b[" + std::to_string(top + i) + ";" + std::to_string(column) + "H";
    out += line;
  }
}

}  // namespace tl
